// A key file that lives in memory: a cipher with a key of its own, as an
// installation whose key file was lost and made again.
import type { KeyFileAccess } from '../keyFile';

export function memoryKeyFiles(): KeyFileAccess {
  const files = new Map<string, string>();
  return {
    exists: async (path) => files.has(path),
    readText: async (path) => {
      const text = files.get(path);
      if (text === undefined) throw new Error(`no such file: ${path}`);
      return text;
    },
    createNew: async (path, text) => {
      if (files.has(path)) throw new Error(`file already exists: ${path}`);
      files.set(path, text);
    },
    makeDataFolder: async () => {},
  };
}
