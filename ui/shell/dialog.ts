// File and message dialogs. A file or folder the user picks joins the
// file-system scope, so the page may read and write it afterwards.
import { invoke } from "./invoke";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  /** A picked folder with everything below it, not only its direct entries. */
  recursive?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

/** The picked path, the picked paths with `multiple`, or null when cancelled. */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("dialog:open", { options });
}

export const save = (options: SaveDialogOptions = {}) => invoke<string | null>("dialog:save", { options });

export const message = (text: string, options: MessageDialogOptions = {}) =>
  invoke<string>("dialog:message", { message: text, options });

/** Yes/no question; true for yes. */
export const ask = (text: string, options: MessageDialogOptions = {}) =>
  invoke<boolean>("dialog:ask", { message: text, options });

/** OK/cancel question; true for OK. */
export const confirm = (text: string, options: MessageDialogOptions = {}) =>
  invoke<boolean>("dialog:confirm", { message: text, options });
