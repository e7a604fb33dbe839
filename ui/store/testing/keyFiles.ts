// The key file operations over one test host, so a test can play several
// pages (each its own test host) on one data folder.
import type { Transport } from '../../shell/invoke';
import type { KeyFileAccess } from '../keyFile';

export function hostKeyFiles(host: Transport): KeyFileAccess {
  return {
    exists: async (path) => (await host.call('fs:exists', { path })) as boolean,
    readText: async (path) => (await host.call('fs:read_text_file', { path })) as string,
    createNew: async (path, text) => {
      await host.call('fs:write_text_file', { path, data: text, createNew: true });
    },
    makeDataFolder: async () => {
      const dir = (await host.call('path:resolve_directory', { directory: 'AppData' })) as string;
      await host.call('fs:mkdir', { path: dir, recursive: true });
    },
  };
}
