// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';

import { applyColorTheme, applyFontScale, applyReduceMotion, applyThemePreferences } from './applyTheme';
import { COLOR_THEMES, getColorTheme } from './colorThemes';

const root = document.documentElement;
const TOKENS = ['--color-accent', '--color-accent-hover', '--color-accent-light', '--color-bg-selected', '--color-sidebar-active'];
const inline = () => TOKENS.map((t) => root.style.getPropertyValue(t));

// A media query whose answer the test changes.
function fakeDarkQuery(matches: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    set(value: boolean) {
      query.matches = value;
      for (const l of listeners) l();
    },
    listenerCount: () => listeners.size,
  };
}

afterEach(() => {
  root.className = '';
  root.removeAttribute('style');
});

describe('colour themes', () => {
  it('lists the eight themes in order, each with its accent as the sidebar colour', () => {
    expect(COLOR_THEMES.map((t) => t.id)).toEqual(['indigo', 'rose', 'emerald', 'amber', 'sky', 'violet', 'orange', 'slate']);
    for (const t of COLOR_THEMES) {
      expect(t.light.sidebarActive).toBe(t.light.accent);
      expect(t.dark.sidebarActive).toBe(t.dark.accent);
    }
  });

  it('answers an unknown id with indigo', () => {
    expect(getColorTheme('teal').id).toBe('indigo');
    expect(getColorTheme('rose').name).toBe('Rose');
  });

  it('sets the five tokens from the variant of the mode, and indigo removes them all', () => {
    applyColorTheme(root, 'rose', true);
    expect(inline()).toEqual(['#fb7185', '#f43f5e', '#4c0519', 'rgba(76, 5, 25, 0.55)', '#fb7185']);
    applyColorTheme(root, 'rose', false);
    expect(inline()[0]).toBe('#e11d48');
    applyColorTheme(root, 'indigo', false);
    expect(inline()).toEqual(['', '', '', '', '']);
  });
});

describe('document classes', () => {
  it('keeps exactly one font-scale class', () => {
    applyFontScale(root, 'large');
    applyFontScale(root, 'xlarge');
    expect([...root.classList].filter((c) => c.startsWith('font-scale-'))).toEqual(['font-scale-xlarge']);
  });

  it('sets reduce-motion exactly while asked', () => {
    applyReduceMotion(root, true);
    expect(root.classList.contains('reduce-motion')).toBe(true);
    applyReduceMotion(root, false);
    expect(root.classList.contains('reduce-motion')).toBe(false);
  });

  it('follows the system in "system" mode, accent tokens included, until the preferences change', () => {
    const system = fakeDarkQuery(false);
    const stop = applyThemePreferences({ theme: 'system', fontScale: 'default', reduceMotion: false, colorTheme: 'emerald' });
    expect(root.classList.contains('dark')).toBe(false);
    expect(inline()[0]).toBe('#059669');
    system.set(true);
    expect(root.classList.contains('dark')).toBe(true);
    expect(inline()[0]).toBe('#34d399');
    stop();
    expect(system.listenerCount()).toBe(0);
  });

  it.each([
    ['dark', false, true],
    ['light', true, false],
  ] as const)('mode %s ignores the system preference (system dark: %s)', (theme, systemDark, dark) => {
    fakeDarkQuery(systemDark);
    applyThemePreferences({ theme, fontScale: 'small', reduceMotion: false, colorTheme: 'indigo' })();
    expect(root.classList.contains('dark')).toBe(dark);
    expect(root.classList.contains('font-scale-small')).toBe(true);
  });
});
