// @vitest-environment jsdom
process.env.TZ = 'Europe/Berlin';

import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { typeAsWebView } from '../frame/kit/testing/webViewChoice';
import { useClockForTests } from '../providers/clock';
import { ManualClock } from '../providers/testing/manualClock';
import { ScheduleSendPicker } from './ScheduleSendPicker';

const s = (y: number, mo: number, d: number, h: number, mi = 0) => Math.floor(new Date(y, mo - 1, d, h, mi).getTime() / 1000);

let restore: () => void;
beforeEach(() => {
  // A Saturday evening before the spring clock change.
  restore = useClockForTests(new ManualClock(new Date(2027, 2, 27, 20, 0).getTime()));
});
afterEach(() => {
  cleanup();
  restore();
});

describe('the schedule-send picker', () => {
  it.each([
    ['Tomorrow morning', s(2027, 3, 28, 9)],
    ['Tomorrow afternoon', s(2027, 3, 28, 13)],
    ['Monday morning', s(2027, 3, 29, 9)],
  ])('"%s" hands back its time', (label, expected) => {
    const onSchedule = vi.fn();
    render(<ScheduleSendPicker onSchedule={onSchedule} onClose={() => {}} />);
    expect(screen.getByText('Schedule send')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: new RegExp(`^${label}`) }));
    expect(onSchedule.mock.calls).toEqual([[expected]]);
  });

  it('a custom date gets 09:00, and an emptied time schedules nothing', () => {
    const onSchedule = vi.fn();
    render(<ScheduleSendPicker onSchedule={onSchedule} onClose={() => {}} />);
    const submit = screen.getByRole('button', { name: 'Schedule' }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Date'), { target: { value: '2027-04-02' } });
    fireEvent.click(submit);
    fireEvent.change(screen.getByLabelText('Time'), { target: { value: '' } });
    expect(submit.disabled).toBe(true);
    fireEvent.click(submit);
    expect(onSchedule.mock.calls).toEqual([[s(2027, 4, 2, 9)]]);
  });

  it('keeps a date and a time typed while a render was waiting', () => {
    const onSchedule = vi.fn();
    const picker = () => <ScheduleSendPicker onSchedule={onSchedule} onClose={() => {}} />;
    const view = render(picker());
    typeAsWebView(screen.getByLabelText('Date') as HTMLInputElement, '2027-04-02', () => view.rerender(picker()));
    typeAsWebView(screen.getByLabelText('Time') as HTMLInputElement, '10:30', () => view.rerender(picker()));
    expect((screen.getByLabelText('Date') as HTMLInputElement).value).toBe('2027-04-02');
    fireEvent.click(screen.getByRole('button', { name: 'Schedule' }));
    expect(onSchedule.mock.calls).toEqual([[s(2027, 4, 2, 10, 30)]]);
  });
});
