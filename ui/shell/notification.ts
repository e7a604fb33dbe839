// Desktop notifications through the shell's "notification" facility. Actions
// (a button, or a click on the notification itself: "default") arrive as the
// event NOTIFICATION_ACTION_EVENT, carrying the `id` and `extra` of the
// notification acted on.
import { invoke } from './invoke';
import { listen } from './event';

export const NOTIFICATION_ACTION_EVENT = 'notification-action';
export const DEFAULT_ACTION_ID = 'default';

export type NotificationPermission = 'granted' | 'denied' | 'default';

export interface NotificationAction {
  id: string;
  title: string;
}

export interface NotificationActionType {
  id: string;
  actions: NotificationAction[];
}

export interface NotificationOptions {
  // Chosen by the shell when left out; actions report it back.
  id?: number;
  title: string;
  // Plain text: shown as written, never read as markup.
  body?: string;
  actionTypeId?: string;
  extra?: Record<string, unknown>;
}

export interface NotificationActionEvent {
  id: number;
  actionId: string;
  extra: Record<string, unknown> | null;
}

export interface ActiveNotification {
  id: number;
  title: string;
  body: string;
  extra: Record<string, unknown> | null;
}

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>('notification:is_permission_granted');
}

export function requestPermission(): Promise<NotificationPermission> {
  return invoke<NotificationPermission>('notification:request_permission');
}

export function registerActionTypes(types: NotificationActionType[]): Promise<void> {
  return invoke<void>('notification:register_action_types', { types });
}

// Resolves with the notification's id once the desktop has shown it.
export function sendNotification(options: NotificationOptions): Promise<number> {
  return invoke<number>('notification:notify', { options });
}

export function onAction(handler: (event: NotificationActionEvent) => void): Promise<() => void> {
  return listen<NotificationActionEvent>(NOTIFICATION_ACTION_EVENT, handler);
}

export function getActive(): Promise<ActiveNotification[]> {
  return invoke<ActiveNotification[]>('notification:get_active');
}

export function removeActive(ids: number[]): Promise<void> {
  return invoke<void>('notification:remove_active', { notifications: ids.map((id) => ({ id })) });
}
