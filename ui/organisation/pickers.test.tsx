// @vitest-environment jsdom
process.env.TZ = 'Europe/Berlin';

import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useClockForTests } from '../providers/clock';
import { ManualClock } from '../providers/testing/manualClock';
import { FollowUpPicker } from './FollowUpPicker';
import { SnoozePicker } from './SnoozePicker';

const s = (y: number, mo: number, d: number, h: number, mi = 0) => Math.floor(new Date(y, mo - 1, d, h, mi).getTime() / 1000);

let restore: () => void;
beforeEach(() => {
  // Saturday before the spring change, 20:00.
  restore = useClockForTests(new ManualClock(new Date(2027, 2, 27, 20, 0).getTime()));
});
afterEach(() => {
  cleanup();
  restore();
});

const button = (name: RegExp | string) => screen.getByRole('button', { name });

describe('the pickers', () => {
  it.each<[string, () => { onPick: ReturnType<typeof vi.fn> }, string, string[], string, number]>([
    [
      'snooze',
      () => {
        const onPick = vi.fn();
        render(<SnoozePicker onSnooze={onPick} onClose={() => {}} />);
        return { onPick };
      },
      'Snooze until...',
      ['Later Today', 'Tomorrow', 'This Weekend', 'Next Week'],
      'Tomorrow',
      s(2027, 3, 28, 9),
    ],
    [
      'follow-up',
      () => {
        const onPick = vi.fn();
        render(<FollowUpPicker onSetReminder={onPick} onClose={() => {}} />);
        return { onPick };
      },
      'Remind me if no reply...',
      ['In 1 day', 'In 2 days', 'In 3 days', 'In 1 week'],
      'In 1 week',
      s(2027, 4, 3, 9),
    ],
  ])('%s: its title, its presets in order, and a preset hands back its time', (_name, open, title, labels, pick, expected) => {
    const { onPick } = open();
    expect(screen.getByText(title)).toBeTruthy();
    const rows = screen.getByTestId('date-time-presets').querySelectorAll('button');
    expect([...rows].map((b) => b.firstElementChild?.textContent)).toEqual(labels);
    fireEvent.click(button(new RegExp(`^${pick}`)));
    expect(onPick.mock.calls).toEqual([[expected]]);
  });

  it('the custom time waits for a date, takes 09:00 untouched, and refuses an emptied time', () => {
    const onSnooze = vi.fn();
    render(<SnoozePicker onSnooze={onSnooze} onClose={() => {}} />);
    const submit = button('Snooze') as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Date'), { target: { value: '2027-03-28' } });
    expect(submit.disabled).toBe(false);
    fireEvent.click(submit);
    fireEvent.change(screen.getByLabelText('Time'), { target: { value: '' } });
    expect(submit.disabled).toBe(true);
    fireEvent.click(submit);
    expect(onSnooze.mock.calls).toEqual([[s(2027, 3, 28, 9)]]);
  });

  it('a closed picker shows nothing', () => {
    render(<SnoozePicker isOpen={false} onSnooze={() => {}} onClose={() => {}} />);
    expect(screen.queryByText('Snooze until...')).toBeNull();
  });
});
