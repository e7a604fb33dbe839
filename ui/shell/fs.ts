// Files through the native side, within its scope: the data folder and below,
// the default backup folder, archive files in the documents and downloads
// folders, and whatever the user picked in a dialog. Anything else rejects
// with "forbidden path: {path}". Relative paths are taken from the data
// folder. Folders the native side creates are 0700, files 0600.
import { invoke } from './invoke';

export interface WriteFileOptions {
  // Add to the end instead of replacing the content.
  append?: boolean;
  // Fail when the file exists already (an exclusive create).
  createNew?: boolean;
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileInfo {
  size: number;
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  // Last modification, Unix milliseconds.
  mtime: number | null;
}

// Bytes travel as standard base64 text.
const CHUNK = 0x8000;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function writeArgs(path: string, data: string, options?: WriteFileOptions): Record<string, unknown> {
  const args: Record<string, unknown> = { path, data };
  if (options?.append) args.append = true;
  if (options?.createNew) args.createNew = true;
  return args;
}

export async function readFile(path: string): Promise<Uint8Array> {
  return base64ToBytes(await invoke<string>('fs:read_file', { path }));
}

export function readTextFile(path: string): Promise<string> {
  return invoke<string>('fs:read_text_file', { path });
}

export async function writeFile(path: string, data: Uint8Array, options?: WriteFileOptions): Promise<void> {
  await invoke('fs:write_file', writeArgs(path, bytesToBase64(data), options));
}

export async function writeTextFile(path: string, data: string, options?: WriteFileOptions): Promise<void> {
  await invoke('fs:write_text_file', writeArgs(path, data, options));
}

export async function mkdir(path: string, options?: { recursive?: boolean }): Promise<void> {
  await invoke('fs:mkdir', { path, recursive: options?.recursive ?? false });
}

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>('fs:exists', { path });
}

export async function remove(path: string, options?: { recursive?: boolean }): Promise<void> {
  await invoke('fs:remove', { path, recursive: options?.recursive ?? false });
}

export function readDir(path: string): Promise<DirEntry[]> {
  return invoke<DirEntry[]>('fs:read_dir', { path });
}

export function stat(path: string): Promise<FileInfo> {
  return invoke<FileInfo>('fs:stat', { path });
}

export async function rename(oldPath: string, newPath: string): Promise<void> {
  await invoke('fs:rename', { oldPath, newPath });
}

export async function copyFile(fromPath: string, toPath: string): Promise<void> {
  await invoke('fs:copy_file', { fromPath, toPath });
}
