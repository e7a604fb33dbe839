// The texts of the About tab's version and platform rows.

// The version after the first of "Edg/", "Chrome/", "AppleWebKit/" that the
// identification text holds, up to the next blank.
export function webViewVersionFromUserAgent(userAgent: string): string {
  for (const marker of ['Edg/', 'Chrome/', 'AppleWebKit/']) {
    const at = userAgent.indexOf(marker);
    if (at < 0) continue;
    const rest = userAgent.slice(at + marker.length);
    const version = rest.split(/\s/, 1)[0] ?? '';
    if (version !== '') return version;
  }
  return 'Unknown';
}

// The engine's own version when the shell can tell it: WebKitGTK freezes the
// "AppleWebKit/" number of its identification text, so that number says
// nothing about the engine in use.
export function webViewVersion(engineVersion: string | null, userAgent: string): string {
  return engineVersion !== null && engineVersion !== '' ? engineVersion : webViewVersionFromUserAgent(userAgent);
}

export function archLabel(arch: string): string {
  if (arch === 'aarch64' || arch === 'arm') return 'ARM';
  if (arch === 'x86_64') return 'x64';
  return arch;
}

export function platformText(platform: string, arch: string): string {
  const shown = archLabel(arch);
  if (platform === 'macos') return arch === 'aarch64' ? 'macOS (Apple Silicon)' : `macOS (${shown})`;
  if (platform === 'windows') return `Windows (${shown})`;
  if (platform === 'linux') return `Linux (${shown})`;
  return `${platform} (${shown})`;
}
