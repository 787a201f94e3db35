// SPDX-License-Identifier: GPL-3.0-or-later
// Appearance values: theme resolution, accent colours and the
// panel's glass material.

import type { Accent } from './config';

export type ResolvedTheme = 'light' | 'dark';

/**
 * "light" and "dark" stand for themselves; "auto" (and any unknown value) follows the
 * system preference. An unknown preference (null or undefined) counts as dark, as the
 * panel treats it.
 */
export function resolveTheme(theme: unknown, prefersDark: boolean | null | undefined): ResolvedTheme {
  if (theme === 'light' || theme === 'dark') return theme;
  return prefersDark === false ? 'light' : 'dark';
}

/** Accent colour of each accent in each theme. */
export const ACCENT_COLORS: Readonly<Record<Accent, Readonly<Record<ResolvedTheme, string>>>> = {
  'blue-pencil': { light: '#2a6f9e', dark: '#5cb2e6' },
  graphite: { light: '#57524a', dark: '#a19c8d' },
  verdigris: { light: '#3f7a5c', dark: '#6bb08a' },
};

/** An accent outside the three known ones is shown as "blue-pencil". */
export function resolveAccent(accent: unknown): Accent {
  return accent === 'graphite' || accent === 'verdigris' || accent === 'blue-pencil' ? accent : 'blue-pencil';
}

export function accentColor(accent: unknown, theme: ResolvedTheme): string {
  return ACCENT_COLORS[resolveAccent(accent)][theme === 'light' ? 'light' : 'dark'];
}

/** The panel's tint colour (RGB) in each theme. */
export const PANEL_TINT: Readonly<Record<ResolvedTheme, readonly [number, number, number]>> = {
  dark: [20, 23, 28],
  light: [245, 241, 234],
};
/** Saturation factor of the panel's backdrop. */
export const PANEL_SATURATION = 1.3;

/**
 * Glass level from 0 to 1: (min(1, max(0.4, intensity)) − 0.4) / 0.6. A value that is not a
 * number (or NaN) counts as the default 0.7.
 */
export function glassLevel(intensity: unknown): number {
  const value = typeof intensity === 'number' && !Number.isNaN(intensity) ? intensity : 0.7;
  const level = (Math.min(1, Math.max(0.4, value)) - 0.4) / 0.6;
  return Math.round(level * 1e9) / 1e9; // drop floating-point noise before rounding below
}

/** Panel alpha = 0.35 + 0.4 × level, to three decimals (0.35 to 0.75). */
export function panelAlpha(intensity: unknown): number {
  return Math.round((0.35 + 0.4 * glassLevel(intensity)) * 1000) / 1000;
}

/** Panel blur = round(18 + 14 × level) pixels (18 to 32). */
export function panelBlur(intensity: unknown): number {
  return Math.round(18 + 14 * glassLevel(intensity));
}

export interface GlassValues {
  level: number;
  alpha: number;
  /** The alpha written with three decimals, e.g. "0.550". */
  alphaText: string;
  blur: number;
}

export function glassValues(intensity: unknown): GlassValues {
  const alpha = panelAlpha(intensity);
  return { level: glassLevel(intensity), alpha, alphaText: alpha.toFixed(3), blur: panelBlur(intensity) };
}

/** CSS for the panel material: tint at the panel alpha over a saturated backdrop blur. */
export function panelMaterial(theme: ResolvedTheme, intensity: unknown): { background: string; backdropFilter: string } {
  const [r, g, b] = PANEL_TINT[theme === 'light' ? 'light' : 'dark'];
  const { alphaText, blur } = glassValues(intensity);
  return {
    background: `rgba(${r}, ${g}, ${b}, ${alphaText})`,
    backdropFilter: `blur(${blur}px) saturate(${PANEL_SATURATION})`,
  };
}
