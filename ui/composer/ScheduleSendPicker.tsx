// The composer's "Schedule send" dialog, stacked above the composer.
import { nowMs } from '../providers/clock';
import { DateTimePresetPicker } from './DateTimePresetPicker';
import { getScheduleSendPresets } from './dateTimePresets';

export interface ScheduleSendPickerProps {
  // Unix seconds.
  onSchedule(timestamp: number): void;
  onClose(): void;
}

export function ScheduleSendPicker({ onSchedule, onClose }: ScheduleSendPickerProps) {
  return (
    <DateTimePresetPicker
      isOpen
      onClose={onClose}
      title="Schedule send"
      presets={getScheduleSendPresets(new Date(nowMs()))}
      onSelect={onSchedule}
      submitLabel="Schedule"
      zIndex="z-[60]"
    />
  );
}
