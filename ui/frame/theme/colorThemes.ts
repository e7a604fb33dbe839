// Accent colour themes. Each replaces the five accent-related tokens of the
// style sheet; "indigo" is the style sheet's own palette.

export interface ColorThemeVariant {
  accent: string;
  accentHover: string;
  accentLight: string;
  bgSelected: string;
  sidebarActive: string;
}

export interface ColorTheme {
  id: string;
  name: string;
  swatch: string;
  light: ColorThemeVariant;
  dark: ColorThemeVariant;
}

export const DEFAULT_COLOR_THEME = 'indigo';

// The sidebar's active colour always follows the accent.
function variant(accent: string, accentHover: string, accentLight: string, bgSelected: string): ColorThemeVariant {
  return { accent, accentHover, accentLight, bgSelected, sidebarActive: accent };
}

export const COLOR_THEMES: readonly ColorTheme[] = [
  {
    id: 'indigo',
    name: 'Indigo',
    swatch: '#4f46e5',
    light: variant('#4f46e5', '#4338ca', '#e0e7ff', 'rgba(224, 231, 255, 0.65)'),
    dark: variant('#818cf8', '#6366f1', '#312e81', 'rgba(30, 58, 95, 0.55)'),
  },
  {
    id: 'rose',
    name: 'Rose',
    swatch: '#e11d48',
    light: variant('#e11d48', '#be123c', '#ffe4e6', 'rgba(255, 228, 230, 0.65)'),
    dark: variant('#fb7185', '#f43f5e', '#4c0519', 'rgba(76, 5, 25, 0.55)'),
  },
  {
    id: 'emerald',
    name: 'Emerald',
    swatch: '#059669',
    light: variant('#059669', '#047857', '#d1fae5', 'rgba(209, 250, 229, 0.65)'),
    dark: variant('#34d399', '#10b981', '#064e3b', 'rgba(6, 78, 59, 0.55)'),
  },
  {
    id: 'amber',
    name: 'Amber',
    swatch: '#d97706',
    light: variant('#d97706', '#b45309', '#fef3c7', 'rgba(254, 243, 199, 0.65)'),
    dark: variant('#fbbf24', '#f59e0b', '#78350f', 'rgba(120, 53, 15, 0.55)'),
  },
  {
    id: 'sky',
    name: 'Sky',
    swatch: '#0284c7',
    light: variant('#0284c7', '#0369a1', '#e0f2fe', 'rgba(224, 242, 254, 0.65)'),
    dark: variant('#38bdf8', '#0ea5e9', '#0c4a6e', 'rgba(12, 74, 110, 0.55)'),
  },
  {
    id: 'violet',
    name: 'Violet',
    swatch: '#7c3aed',
    light: variant('#7c3aed', '#6d28d9', '#ede9fe', 'rgba(237, 233, 254, 0.65)'),
    dark: variant('#a78bfa', '#8b5cf6', '#2e1065', 'rgba(46, 16, 101, 0.55)'),
  },
  {
    id: 'orange',
    name: 'Orange',
    swatch: '#ea580c',
    light: variant('#ea580c', '#c2410c', '#ffedd5', 'rgba(255, 237, 213, 0.65)'),
    dark: variant('#fb923c', '#f97316', '#7c2d12', 'rgba(124, 45, 18, 0.55)'),
  },
  {
    id: 'slate',
    name: 'Slate',
    swatch: '#475569',
    light: variant('#475569', '#334155', '#e2e8f0', 'rgba(226, 232, 240, 0.65)'),
    dark: variant('#94a3b8', '#64748b', '#1e293b', 'rgba(30, 41, 59, 0.55)'),
  },
];

export function isColorThemeId(id: unknown): id is string {
  return typeof id === 'string' && COLOR_THEMES.some((t) => t.id === id);
}

export function getColorTheme(id: string): ColorTheme {
  return COLOR_THEMES.find((t) => t.id === id) ?? COLOR_THEMES[0];
}
