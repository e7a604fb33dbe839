// Launch at login: an autostart entry that starts the program with "--hidden".
import { invoke } from './invoke';

export function isEnabled(): Promise<boolean> {
  return invoke<boolean>('autostart:is_enabled');
}

export function enable(): Promise<void> {
  return invoke<void>('autostart:enable');
}

export function disable(): Promise<void> {
  return invoke<void>('autostart:disable');
}
