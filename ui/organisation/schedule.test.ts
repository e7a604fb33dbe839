// Local times in a zone with a DST change: Berlin moves from 02:00 CET to
// 03:00 CEST on Sunday 2027-03-28.
process.env.TZ = 'Europe/Berlin';

import { describe, expect, it } from 'vitest';
import { getNextDeliveryTime, isInDeliveryWindow, parseDeliverySchedule, type DeliverySchedule } from './bundles';
import { getFollowUpPresets } from './followUps';
import { localDateTime } from '../composer/dateTimePresets';
import { getSnoozePresets } from './snooze';

const at = (y: number, mo: number, d: number, h: number, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
const s = (y: number, mo: number, d: number, h: number, mi = 0) => Math.floor(at(y, mo, d, h, mi) / 1000);
const saturday9: DeliverySchedule = { days: [6], hour: 9, minute: 0 };

describe('next delivery time', () => {
  it.each<[string, DeliverySchedule, number, number]>([
    ['before the minute on the day: today', saturday9, at(2027, 3, 6, 8, 59), s(2027, 3, 6, 9)],
    ['at the minute: next week', saturday9, at(2027, 3, 6, 9, 0), s(2027, 3, 13, 9)],
    ['after the minute: next week', saturday9, at(2027, 3, 6, 9, 1), s(2027, 3, 13, 9)],
    ['Monday and Wednesday 18:30 from Tuesday evening', { days: [1, 3], hour: 18, minute: 30 }, at(2027, 3, 2, 20), s(2027, 3, 3, 18, 30)],
    ['no days: a week ahead', { days: [], hour: 9, minute: 0 }, at(2027, 3, 3, 12), s(2027, 3, 10, 9)],
    ['across the spring change: that Sunday 09:00 local', { days: [0], hour: 9, minute: 0 }, at(2027, 3, 27, 10), s(2027, 3, 28, 9)],
    ['a week across the spring change', saturday9, at(2027, 3, 27, 9, 30), s(2027, 4, 3, 9)],
    ['across the autumn change', { days: [1], hour: 9, minute: 0 }, at(2027, 10, 30, 12), s(2027, 11, 1, 9)],
  ])('%s', (_name, schedule, now, expected) => {
    expect(getNextDeliveryTime(schedule, now)).toBe(expected);
  });

  it('the spring Sunday is 23 hours after the Saturday, not 24', () => {
    const sunday = getNextDeliveryTime({ days: [0], hour: 9, minute: 0 }, at(2027, 3, 27, 9, 30));
    expect(sunday - s(2027, 3, 27, 9)).toBe(23 * 3600);
  });
});

describe('delivery window', () => {
  const half = { days: [6], hour: 9, minute: 30 };
  const last = { days: [6], hour: 9, minute: 59 };
  it.each<[string, DeliverySchedule, number, boolean]>([
    ['minute 29', half, at(2027, 3, 6, 9, 29), false],
    ['minute 30', half, at(2027, 3, 6, 9, 30), true],
    ['minute 31', half, at(2027, 3, 6, 9, 31), true],
    ['minute 32', half, at(2027, 3, 6, 9, 32), false],
    ['another hour', half, at(2027, 3, 6, 10, 30), false],
    ['another day', half, at(2027, 3, 7, 9, 30), false],
    ['minute 59', last, at(2027, 3, 6, 9, 59), true],
    ['minute 59 does not run into the next hour', last, at(2027, 3, 6, 10, 0), false],
    ['no days: never', { days: [], hour: 9, minute: 30 }, at(2027, 3, 6, 9, 30), false],
  ])('%s', (_name, schedule, now, open) => {
    expect(isInDeliveryWindow(schedule, now)).toBe(open);
  });

  it.each<[unknown, boolean]>([
    ['{"days":[6],"hour":9,"minute":0}', true],
    ['{"days":[7],"hour":9,"minute":0}', false],
    ['{"days":[6],"hour":24,"minute":0}', false],
    ['{"days":"6","hour":9,"minute":0}', false],
    ['not json', false],
    [null, false],
  ])('reads %j as a schedule: %s', (value, ok) => {
    expect(parseDeliverySchedule(value) !== null).toBe(ok);
  });
});

const labelled = (presets: { label: string; timestamp: number }[]) => Object.fromEntries(presets.map((p) => [p.label, p.timestamp]));

describe('snooze presets', () => {
  it('on a Wednesday at 13:59', () => {
    expect(labelled(getSnoozePresets(at(2027, 3, 3, 13, 59)))).toEqual({
      'Later Today': s(2027, 3, 3, 17),
      Tomorrow: s(2027, 3, 4, 9),
      'This Weekend': s(2027, 3, 6, 9),
      'Next Week': s(2027, 3, 8, 9),
    });
  });

  it.each<[string, number, number, number, number]>([
    ['Wednesday 14:00: later today is three hours on', at(2027, 3, 3, 14), s(2027, 3, 3, 17), s(2027, 3, 6, 9), s(2027, 3, 8, 9)],
    ['Sunday: the weekend is six days on', at(2027, 3, 7, 10), s(2027, 3, 7, 17), s(2027, 3, 13, 9), s(2027, 3, 8, 9)],
    ['Saturday: the weekend is seven days on', at(2027, 3, 6, 10), s(2027, 3, 6, 17), s(2027, 3, 13, 9), s(2027, 3, 8, 9)],
    ['Monday: next week is seven days on', at(2027, 3, 8, 10), s(2027, 3, 8, 17), s(2027, 3, 13, 9), s(2027, 3, 15, 9)],
    ['Saturday before the spring change', at(2027, 3, 27, 10), s(2027, 3, 27, 17), s(2027, 4, 3, 9), s(2027, 3, 29, 9)],
  ])('%s', (_name, now, later, weekend, nextWeek) => {
    const p = labelled(getSnoozePresets(now));
    expect([p['Later Today'], p['This Weekend'], p['Next Week']]).toEqual([later, weekend, nextWeek]);
  });

  it('tomorrow across the spring change is 09:00 local', () => {
    expect(labelled(getSnoozePresets(at(2027, 3, 27, 20)))['Tomorrow']).toBe(s(2027, 3, 28, 9));
  });
});

describe('follow-up presets', () => {
  it('are at 09:00 local one, two, three and seven days on, across the change', () => {
    expect(getFollowUpPresets(at(2027, 3, 26, 15)).map((p) => [p.label, p.timestamp])).toEqual([
      ['In 1 day', s(2027, 3, 27, 9)],
      ['In 2 days', s(2027, 3, 28, 9)],
      ['In 3 days', s(2027, 3, 29, 9)],
      ['In 1 week', s(2027, 4, 2, 9)],
    ]);
  });
});

describe('custom date and time', () => {
  it.each<[string, string, number | null]>([
    ['2027-03-28', '09:00', s(2027, 3, 28, 9)],
    ['2027-03-28', '02:30', s(2027, 3, 28, 3, 30)],
    ['2027-02-30', '09:00', null],
    ['2027-03-28', '', null],
    ['', '09:00', null],
    ['2027-03-28', '25:00', null],
  ])('%s %s', (date, time, expected) => {
    expect(localDateTime(date, time)).toBe(expected);
  });
});
