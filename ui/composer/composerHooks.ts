// What the composer uses of the layers above it and of the subsystems built
// after it. The frame installs its parts (the text dialog, the pop-out, the
// rule for replacing an open message, the sending window's role); composer
// part 2 installs the signature selector, the template menu, shortcut
// expansion and the schedule button; the assistant installs its panel. Each
// place renders nothing until installed. Types only come from elsewhere.
import type { Editor } from '@tiptap/core';
import type { ComponentType } from 'react';

import type { ComposerOptions } from '../frame/stores/composerStore';
import type { LinkDialogProps } from './EditorToolbar';

export interface ComposerHooks {
  LinkDialog: ComponentType<LinkDialogProps>;
  // Opens the message unless the user keeps the one being written.
  openComposerKeepingText(options: ComposerOptions): Promise<boolean>;
  popOutComposer(): Promise<boolean>;
  // The composer of a pop-out hands its sends to the main window.
  isComposerWindow(): boolean;
  SignatureSelector: ComponentType | null;
  TemplatePicker: ComponentType<{ editor: Editor | null }> | null;
  ScheduleButton: ComponentType<{ disabled: boolean }> | null;
  AiAssistPanel: ComponentType<{ editor: Editor | null; isReply: boolean; onClose(): void }> | null;
  // Called after every change of the editor (template shortcuts).
  afterEditorChange: ((editor: Editor) => void) | null;
}

const NoDialog: ComponentType<LinkDialogProps> = () => null;

export const composerHooks: ComposerHooks = {
  LinkDialog: NoDialog,
  openComposerKeepingText: async () => false,
  popOutComposer: async () => false,
  isComposerWindow: () => false,
  SignatureSelector: null,
  TemplatePicker: null,
  ScheduleButton: null,
  AiAssistPanel: null,
  afterEditorChange: null,
};

export function installComposerHooks(parts: Partial<ComposerHooks>): void {
  Object.assign(composerHooks, parts);
}
