// Window chores of the calling page's window, or of the window named by
// `label`. The native side acts on the caller's window when no label is given.
import { invoke } from './invoke';
import { windowLabel } from './os';

const target = (label?: string) => (label === undefined ? {} : { label });

export function currentWindowLabel(): string {
  return windowLabel();
}

export function show(label?: string): Promise<void> {
  return invoke<void>('window:show', target(label));
}

export function setFocus(label?: string): Promise<void> {
  return invoke<void>('window:set_focus', target(label));
}

export function minimize(label?: string): Promise<void> {
  return invoke<void>('window:minimize', target(label));
}

export function toggleMaximize(label?: string): Promise<void> {
  return invoke<void>('window:toggle_maximize', target(label));
}

export function isMaximized(label?: string): Promise<boolean> {
  return invoke<boolean>('window:is_maximized', target(label));
}

export function close(label?: string): Promise<void> {
  return invoke<void>('window:close', target(label));
}

export function startDragging(label?: string): Promise<void> {
  return invoke<void>('window:start_dragging', target(label));
}

// No count (undefined) removes the badge.
export function setBadgeCount(count?: number): Promise<void> {
  return invoke<void>('window:set_badge_count', count === undefined ? {} : { count });
}

export interface WebviewWindowOptions {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
}

export function createWebviewWindow(options: WebviewWindowOptions): Promise<void> {
  return invoke<void>('webview:create_webview_window', { options });
}
