// The preset dialog of scheduled sending, snooze and follow-up reminders:
// one button per preset and a custom date and time. It never closes itself;
// the caller closes it after a choice.
//
// The custom fields are text fields in a fixed form ("2027-03-04", "09:00"):
// the web view's own date and time fields open no calendar on a click and
// mangle typed digits, so a user could not enter a moment at all.
import { useState } from 'react';
import { Button, inputHandlers, Modal } from '../frame/kit';
import { localDateTime, presetDate, type DateTimePreset } from './dateTimePresets';

export type { DateTimePreset };

export const DEFAULT_CUSTOM_TIME = '09:00';

export interface DateTimePresetPickerProps {
  isOpen: boolean;
  onClose(): void;
  title: string;
  presets: readonly DateTimePreset[];
  // Unix seconds.
  onSelect(timestamp: number): void;
  submitLabel: string;
  zIndex?: string;
}

export function DateTimePresetPicker({ isOpen, onClose, title, presets, onSelect, submitLabel, zIndex }: DateTimePresetPickerProps) {
  const [date, setDate] = useState('');
  const [time, setTime] = useState(DEFAULT_CUSTOM_TIME);
  // No moment, no submit: an emptied time is refused rather than guessed.
  const custom = date ? localDateTime(date, time) : null;
  return (
    <Modal isOpen={isOpen} onClose={onClose} title={title} width="w-80" zIndex={zIndex}>
      <div className="flex flex-col gap-1 p-2" data-testid="date-time-presets">
        {presets.map((preset) => (
          <button
            key={preset.label}
            type="button"
            className="flex items-center justify-between rounded-md px-3 py-2 text-left text-sm text-text-primary hover:bg-bg-hover"
            onClick={() => onSelect(preset.timestamp)}
          >
            <span>{preset.label}</span>
            <span className="text-xs text-text-tertiary">{preset.detail ?? presetDate(preset.timestamp)}</span>
          </button>
        ))}
      </div>
      <div className="flex flex-col gap-2 border-t border-border-primary p-3">
        <div className="text-xs font-medium text-text-secondary">Custom date &amp; time</div>
        <div className="flex gap-2">
          <input
            type="text"
            inputMode="numeric"
            placeholder="YYYY-MM-DD"
            aria-label="Date"
            className="flex-1 rounded-md border border-border-primary bg-bg-primary px-2 py-1 text-sm text-text-primary"
            value={date}
            {...inputHandlers<HTMLInputElement>((e) => setDate(e.currentTarget.value))}
          />
          <input
            type="text"
            inputMode="numeric"
            placeholder="HH:MM"
            aria-label="Time"
            className="w-24 rounded-md border border-border-primary bg-bg-primary px-2 py-1 text-sm text-text-primary"
            value={time}
            {...inputHandlers<HTMLInputElement>((e) => setTime(e.currentTarget.value))}
          />
        </div>
        <Button variant="primary" disabled={custom === null} onClick={() => custom !== null && onSelect(custom)}>
          {submitLabel}
        </Button>
      </div>
    </Modal>
  );
}
