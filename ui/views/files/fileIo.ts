// Saving bytes the user asked for: the save dialog, then the shell's file
// writing. Attachment contents arrive as base64 (standard or URL-safe).
import { save } from '../../shell/dialog';
import { writeFile, writeTextFile } from '../../shell/fs';

export function base64ToBytes(text: string): Uint8Array {
  const standard = text.replace(/-/g, '+').replace(/_/g, '/').replace(/\s+/g, '');
  const padded = standard + '='.repeat((4 - (standard.length % 4)) % 4);
  const binary = atob(padded);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export interface SaveChoice {
  defaultPath: string;
  filters: { name: string; extensions: string[] }[];
}

// The end-to-end tests cannot click a native dialog; a window driven by
// automation (and only such a window) may answer it in advance.
export const TEST_SAVE_ANSWER_PROPERTY = '__orvalixTestSaveAnswer';

export async function chooseSavePath(choice: SaveChoice): Promise<string | null> {
  if (typeof window !== 'undefined' && window.navigator?.webdriver === true) {
    const answer = (window as unknown as Record<string, unknown>)[TEST_SAVE_ANSWER_PROPERTY];
    if (typeof answer === 'string') return answer;
  }
  return save(choice);
}

export const writeBytes = (path: string, bytes: Uint8Array) => writeFile(path, bytes);
export const writeText = (path: string, text: string) => writeTextFile(path, text);
