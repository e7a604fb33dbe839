// Writes one interface preference without waiting: the store shows the new
// value at once, and a failed write is not the view's concern.
import { setSetting } from '../../store/settings';

export function persistSetting(key: string, value: string): void {
  try {
    void setSetting(key, value).catch(() => {});
  } catch {
    // A store that cannot even start the write leaves the value unsaved.
  }
}
