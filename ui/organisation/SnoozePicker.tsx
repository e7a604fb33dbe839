// "Snooze until...": the snooze presets, computed when the dialog renders.
import { DateTimePresetPicker } from '../composer/DateTimePresetPicker';
import { getSnoozePresets } from './snooze';

export interface SnoozePickerProps {
  isOpen?: boolean;
  // Unix seconds.
  onSnooze(until: number): void;
  onClose(): void;
}

export function SnoozePicker({ isOpen = true, onSnooze, onClose }: SnoozePickerProps) {
  return (
    <DateTimePresetPicker
      isOpen={isOpen}
      onClose={onClose}
      title="Snooze until..."
      presets={getSnoozePresets()}
      onSelect={onSnooze}
      submitLabel="Snooze"
    />
  );
}
