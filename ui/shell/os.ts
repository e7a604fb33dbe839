// The window's label, platform and architecture, which the native shell puts
// on window.__ORVALIX__ before any page script runs, so they can be read
// without awaiting. Outside the program (a plain browser, component tests)
// the values are guessed from the user agent.

export interface ShellInfo {
  label: string;
  platform: string;
  arch: string;
}

function injected(): Partial<ShellInfo> {
  const info = (globalThis as { __ORVALIX__?: Partial<ShellInfo> }).__ORVALIX__;
  return info && typeof info === 'object' ? info : {};
}

function guessedPlatform(): string {
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  if (/Mac OS X|Macintosh/.test(agent)) return 'macos';
  if (/Windows/.test(agent)) return 'windows';
  return 'linux';
}

export function platform(): string {
  const value = injected().platform;
  return typeof value === 'string' && value !== '' ? value : guessedPlatform();
}

export function arch(): string {
  const value = injected().arch;
  return typeof value === 'string' && value !== '' ? value : 'unknown';
}

export function windowLabel(): string {
  const value = injected().label;
  return typeof value === 'string' && value !== '' ? value : 'main';
}
