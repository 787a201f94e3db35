// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's colours. The glass is see-through, so every text colour here is chosen against
// the worst the desktop can put behind it: a white window under the dark sheet, a black one
// under the light sheet, at the most transparent glass setting. `palette.test.ts` checks them.

import { PANEL_TINT, panelMaterial, type ResolvedTheme } from '../../engine/appearance';

/**
 * Opacity of the tint laid under the glass. A native panel gets a blurred, darkened backdrop
 * from the desktop; X11 compositors give none (or a blur that keeps a white window white), so
 * the page brings its own. Without it the dark sheet over a white window is mid-grey and its
 * text unreadable. With the glass on top the sheet is at least 93% opaque: the text of a window
 * behind never shows through the panel's own words. The glass setting still changes the tone.
 */
export const MATERIAL_ALPHA = 0.9;

export type Rgb = readonly [number, number, number];
/** A colour and the opacity it is painted with. */
export type Paint = readonly [number, number, number, number];

export interface PanelPalette {
  /** Readable text: body, labels, key caps, placeholders. */
  text: Rgb;
  muted: Rgb;
  danger: Rgb;
  warning: Rgb;
  success: Rgb;
  /** Icons and separators only, never words. */
  faint: Rgb;
  /** Text on an accent fill. */
  onAccent: Rgb;
  /** Translucent fills under text: chips and key caps, highlighted rows, code, notices. */
  surface: Paint;
  highlight: Paint;
  codeBg: Paint;
  warningBg: Paint;
  emphasis: Paint;
  border: Paint;
  divider: Paint;
}

export const PANEL_PALETTE: Readonly<Record<ResolvedTheme, PanelPalette>> = {
  dark: {
    text: [236, 234, 230],
    muted: [207, 204, 197],
    danger: [255, 180, 170],
    warning: [245, 192, 100],
    success: [143, 208, 169],
    faint: [163, 159, 151],
    onAccent: [13, 17, 23],
    surface: [255, 255, 255, 0.06],
    highlight: [255, 255, 255, 0.08],
    codeBg: [255, 255, 255, 0.07],
    warningBg: [240, 180, 76, 0.14],
    emphasis: [240, 180, 76, 0.1],
    border: [255, 255, 255, 0.16],
    divider: [255, 255, 255, 0.08],
  },
  light: {
    text: [35, 33, 29],
    muted: [74, 70, 63],
    danger: [143, 36, 24],
    warning: [104, 65, 8],
    success: [39, 80, 57],
    faint: [106, 102, 94],
    onAccent: [255, 255, 255],
    surface: [0, 0, 0, 0.04],
    highlight: [0, 0, 0, 0.06],
    codeBg: [0, 0, 0, 0.05],
    warningBg: [168, 106, 18, 0.12],
    emphasis: [168, 106, 18, 0.09],
    border: [0, 0, 0, 0.15],
    divider: [0, 0, 0, 0.07],
  },
};

function css(colour: Rgb | Paint): string {
  return colour.length === 4 ? `rgba(${colour.join(', ')})` : `rgb(${colour.join(', ')})`;
}

/** The palette as the custom properties the panel's style sheets use. */
export function paletteStyle(theme: ResolvedTheme): string {
  const p = PANEL_PALETTE[theme];
  const properties: [string, Rgb | Paint][] = [
    ['--text', p.text],
    ['--text-muted', p.muted],
    ['--text-faint', p.faint],
    ['--danger', p.danger],
    ['--warning', p.warning],
    ['--success', p.success],
    ['--on-accent', p.onAccent],
    ['--surface', p.surface],
    ['--highlight', p.highlight],
    ['--code-bg', p.codeBg],
    ['--warning-bg', p.warningBg],
    ['--emphasis', p.emphasis],
    ['--border', p.border],
    ['--divider', p.divider],
  ];
  return properties.map(([name, value]) => `${name}: ${css(value)}`).join('; ');
}

/**
 * Width of the sheet's translucent frame. Inside it the sheet is opaque: WebKit, painting without
 * GPU compositing, lays each partial repaint over the previous frame instead of replacing it, so
 * on see-through pixels the coats add up and a changed area (a pill that pops in, a line of text
 * replaced) becomes a darker box still holding a ghost of what was there. Opaque pixels are
 * replaced whole; the frame holds nothing that changes, and a window of a new size starts afresh.
 */
export const FRAME_WIDTH = 6;

/** The sheet's look: an opaque tint inside a frame of the configuration's glass over the material. */
export function sheetBackground(
  theme: ResolvedTheme,
  intensity: unknown,
): { background: string; backdropFilter: string; border: string } {
  const glass = panelMaterial(theme, intensity);
  const [r, g, b] = PANEL_TINT[theme];
  return {
    background: [
      `linear-gradient(rgb(${r}, ${g}, ${b}), rgb(${r}, ${g}, ${b})) padding-box`,
      `linear-gradient(${glass.background}, ${glass.background}) border-box`,
      `rgba(${r}, ${g}, ${b}, ${MATERIAL_ALPHA}) border-box`,
    ].join(', '),
    backdropFilter: glass.backdropFilter,
    border: `${FRAME_WIDTH}px solid transparent`,
  };
}
