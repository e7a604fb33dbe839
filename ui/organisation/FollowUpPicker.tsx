// "Remind me if no reply...": the follow-up presets, computed when the
// dialog renders.
import { DateTimePresetPicker } from '../composer/DateTimePresetPicker';
import { getFollowUpPresets } from './followUps';

export interface FollowUpPickerProps {
  isOpen?: boolean;
  // Unix seconds.
  onSetReminder(at: number): void;
  onClose(): void;
}

export function FollowUpPicker({ isOpen = true, onSetReminder, onClose }: FollowUpPickerProps) {
  return (
    <DateTimePresetPicker
      isOpen={isOpen}
      onClose={onClose}
      title="Remind me if no reply..."
      presets={getFollowUpPresets()}
      onSelect={onSetReminder}
      submitLabel="Set reminder"
    />
  );
}
