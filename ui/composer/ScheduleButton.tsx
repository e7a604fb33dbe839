// The clock button next to Send: opens the schedule picker, and a choice
// stores the message for the main window's job.
import { Clock } from 'lucide-react';
import { useState } from 'react';
import { scheduleComposed } from './composerActions';
import { ScheduleSendPicker } from './ScheduleSendPicker';

export function ScheduleButton({ disabled }: { disabled: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        title="Schedule send"
        aria-label="Schedule send"
        className="rounded px-2 py-1.5 text-text-secondary hover:bg-bg-hover disabled:opacity-50"
        disabled={disabled}
        onClick={() => setOpen(true)}
      >
        <Clock size={16} aria-hidden="true" />
      </button>
      {open && (
        <ScheduleSendPicker
          onClose={() => setOpen(false)}
          onSchedule={(timestamp) => {
            setOpen(false);
            void scheduleComposed(timestamp);
          }}
        />
      )}
    </>
  );
}
