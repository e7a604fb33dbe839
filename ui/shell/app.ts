// The application facility: the program's name and versions.
import { invoke } from './invoke';

export function getName(): Promise<string> {
  return invoke<string>('app:name');
}

export function getVersion(): Promise<string> {
  return invoke<string>('app:version');
}

export function getShellVersion(): Promise<string> {
  return invoke<string>('app:shell_version');
}

// "major.minor.micro" of the web engine in use; only the program's windows
// answer it (the test host has no engine).
export function getWebViewVersion(): Promise<string> {
  return invoke<string>('app:webview_version');
}
