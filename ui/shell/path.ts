// Paths of the program's folders and the usual path operations, computed by
// the native side with POSIX rules.
import { invoke } from './invoke';

export type BaseDirectory =
  | 'AppData'
  | 'AppLocalData'
  | 'AppConfig'
  | 'AppCache'
  | 'AppLog'
  | 'Document'
  | 'Download'
  | 'Home'
  | 'Temp';

export const sep = '/';
export const delimiter = ':';

// The folder, or `path` inside it.
export function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  return invoke<string>('path:resolve_directory', path === undefined ? { directory } : { directory, path });
}

// The data folder: database, key file, attachment cache.
export const appDataDir = (): Promise<string> => resolveDirectory('AppData');
export const appLocalDataDir = (): Promise<string> => resolveDirectory('AppLocalData');
export const appConfigDir = (): Promise<string> => resolveDirectory('AppConfig');
export const appCacheDir = (): Promise<string> => resolveDirectory('AppCache');
export const appLogDir = (): Promise<string> => resolveDirectory('AppLog');
export const documentDir = (): Promise<string> => resolveDirectory('Document');
export const downloadDir = (): Promise<string> => resolveDirectory('Download');
export const homeDir = (): Promise<string> => resolveDirectory('Home');
export const tempDir = (): Promise<string> => resolveDirectory('Temp');

export function join(...paths: string[]): Promise<string> {
  return invoke<string>('path:join', { paths });
}

// Relative parts are taken from the data folder.
export function resolve(...paths: string[]): Promise<string> {
  return invoke<string>('path:resolve', { paths });
}

export function normalize(path: string): Promise<string> {
  return invoke<string>('path:normalize', { path });
}

export function dirname(path: string): Promise<string> {
  return invoke<string>('path:dirname', { path });
}

export function basename(path: string, ext?: string): Promise<string> {
  return invoke<string>('path:basename', ext === undefined ? { path } : { path, ext });
}

export function extname(path: string): Promise<string> {
  return invoke<string>('path:extname', { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return invoke<boolean>('path:is_absolute', { path });
}
