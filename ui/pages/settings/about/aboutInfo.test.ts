import { describe, expect, it } from 'vitest';

import { platformText, webViewVersion, webViewVersionFromUserAgent } from './aboutInfo';

describe('web view version from the identification text', () => {
  it.each([
    [
      'Edg/ wins over Chrome/',
      'Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91',
      '120.0.2210.91',
    ],
    ['Chrome/ wins over AppleWebKit/', 'Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.1 Safari/537.36', '126.0.1'],
    ['AppleWebKit/ up to the blank', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', '605.1.15'],
    ['none of them', 'curl/8.0', 'Unknown'],
    ['marker with nothing after it', 'Something Chrome/', 'Unknown'],
    ['empty text', '', 'Unknown'],
  ])('%s', (_name, agent, expected) => {
    expect(webViewVersionFromUserAgent(agent)).toBe(expected);
  });

  it('prefers the engine version the shell reports over the frozen number', () => {
    const agent = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
    expect(webViewVersion('2.50.1', agent)).toBe('2.50.1');
    expect(webViewVersion(null, agent)).toBe('605.1.15');
    expect(webViewVersion('', agent)).toBe('605.1.15');
  });
});

describe('platform text', () => {
  it.each([
    ['linux', 'x86_64', 'Linux (x64)'],
    ['linux', 'aarch64', 'Linux (ARM)'],
    ['linux', 'arm', 'Linux (ARM)'],
    ['linux', 'riscv64', 'Linux (riscv64)'],
    ['windows', 'x86_64', 'Windows (x64)'],
    ['macos', 'aarch64', 'macOS (Apple Silicon)'],
    ['macos', 'x86_64', 'macOS (x64)'],
    ['freebsd', 'x86_64', 'freebsd (x64)'],
  ])('%s on %s', (platform, arch, expected) => {
    expect(platformText(platform, arch)).toBe(expected);
  });
});
