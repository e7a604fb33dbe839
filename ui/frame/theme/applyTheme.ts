// Puts the interface preferences onto the document element: the dark class,
// one font-scale class, the reduced-motion class and the accent tokens.
// Shared by the main window and the pop-out windows.
import { DEFAULT_COLOR_THEME, getColorTheme, type ColorThemeVariant } from './colorThemes';

export type ThemeMode = 'light' | 'dark' | 'system';
export type FontScale = 'small' | 'default' | 'large' | 'xlarge';

export const FONT_SCALES: readonly FontScale[] = ['small', 'default', 'large', 'xlarge'];
export const DARK_QUERY = '(prefers-color-scheme: dark)';

const ACCENT_TOKENS: readonly [string, keyof ColorThemeVariant][] = [
  ['--color-accent', 'accent'],
  ['--color-accent-hover', 'accentHover'],
  ['--color-accent-light', 'accentLight'],
  ['--color-bg-selected', 'bgSelected'],
  ['--color-sidebar-active', 'sidebarActive'],
];

export function isDarkMode(theme: ThemeMode, systemPrefersDark: boolean): boolean {
  return theme === 'dark' || (theme === 'system' && systemPrefersDark);
}

export function applyThemeClass(root: HTMLElement, theme: ThemeMode, systemPrefersDark: boolean): void {
  root.classList.toggle('dark', isDarkMode(theme, systemPrefersDark));
}

export function applyFontScale(root: HTMLElement, scale: FontScale): void {
  for (const s of FONT_SCALES) root.classList.remove(`font-scale-${s}`);
  root.classList.add(`font-scale-${scale}`);
}

export function applyReduceMotion(root: HTMLElement, reduceMotion: boolean): void {
  root.classList.toggle('reduce-motion', reduceMotion);
}

// "indigo" leaves the style sheet's own light and dark values in force.
export function applyColorTheme(root: HTMLElement, id: string, dark: boolean): void {
  if (id === DEFAULT_COLOR_THEME) {
    for (const [token] of ACCENT_TOKENS) root.style.removeProperty(token);
    return;
  }
  const theme = getColorTheme(id);
  const values = dark ? theme.dark : theme.light;
  for (const [token, key] of ACCENT_TOKENS) root.style.setProperty(token, values[key]);
}

export interface ThemePreferences {
  theme: ThemeMode;
  fontScale: FontScale;
  reduceMotion: boolean;
  colorTheme: string;
}

function darkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
}

// Applies all four rules now and, for the "system" mode, again whenever the
// system preference changes. Returns the function that stops following it.
export function applyThemePreferences(prefs: ThemePreferences, root: HTMLElement = document.documentElement): () => void {
  const query = darkQuery();
  const apply = () => {
    const prefersDark = query?.matches ?? false;
    applyThemeClass(root, prefs.theme, prefersDark);
    applyFontScale(root, prefs.fontScale);
    applyReduceMotion(root, prefs.reduceMotion);
    applyColorTheme(root, prefs.colorTheme, isDarkMode(prefs.theme, prefersDark));
  };
  apply();
  if (prefs.theme !== 'system' || !query) return () => {};
  query.addEventListener('change', apply);
  return () => query.removeEventListener('change', apply);
}
