// SPDX-License-Identifier: GPL-3.0-or-later
// Every text colour of the panel against what the sheet can look like on screen: its tint over
// the material and the glass, over a white or a black window, with each translucent fill that
// text sits on. Compositors blend in sRGB, as here.
import { describe, expect, it } from 'vitest';
import { ACCENT_COLORS, PANEL_TINT, panelAlpha, type ResolvedTheme } from '../../engine/appearance';
import { MATERIAL_ALPHA, PANEL_PALETTE, type Paint, type Rgb } from './palette';

function luminance([r, g, b]: Rgb): number {
  const channel = (c: number) => {
    const v = c / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(a: Rgb, b: Rgb): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (light + 0.05) / (dark + 0.05);
}

function over([r, g, b, alpha]: Paint, below: Rgb): Rgb {
  return [r * alpha + below[0] * (1 - alpha), g * alpha + below[1] * (1 - alpha), b * alpha + below[2] * (1 - alpha)];
}

function hex(value: string): Rgb {
  return [1, 3, 5].map((i) => parseInt(value.slice(i, i + 2), 16)) as unknown as Rgb;
}

function sheet(theme: ResolvedTheme, intensity: number, backdrop: Rgb): Rgb {
  const tint = PANEL_TINT[theme];
  const material = over([...tint, MATERIAL_ALPHA], backdrop);
  return over([...tint, panelAlpha(intensity)], material);
}

const WHITE: Rgb = [255, 255, 255];
const BLACK: Rgb = [0, 0, 0];
const themes: ResolvedTheme[] = ['dark', 'light'];
const cases = themes.flatMap((theme) =>
  [0.4, 0.7, 1].flatMap((intensity) =>
    [WHITE, BLACK].map((backdrop) => ({ theme, intensity, backdrop, label: `${theme}, glass ${intensity}, over ${backdrop[0] ? 'white' : 'black'}` })),
  ),
);

describe('panel palette', () => {
  it.each(cases)('keeps text readable: $label', ({ theme, intensity, backdrop }) => {
    const p = PANEL_PALETTE[theme];
    const base = sheet(theme, intensity, backdrop);
    const fills: [string, Rgb][] = [
      ['sheet', base],
      ...(['surface', 'highlight', 'codeBg', 'warningBg', 'emphasis'] as const).map((name): [string, Rgb] => [name, over(p[name], base)]),
    ];
    const failures: string[] = [];
    for (const [fill, background] of fills) {
      for (const token of ['text', 'muted', 'danger', 'warning', 'success'] as const) {
        const ratio = contrast(p[token], background);
        if (ratio < 4.5) failures.push(`${token} on ${fill}: ${ratio.toFixed(2)}`);
      }
      const iconRatio = contrast(p.faint, background);
      if (iconRatio < 3) failures.push(`icons on ${fill}: ${iconRatio.toFixed(2)}`);
    }
    expect(failures).toEqual([]);
  });

  it.each(themes)('keeps text on accent fills readable (%s)', (theme) => {
    for (const accent of Object.values(ACCENT_COLORS)) {
      expect(contrast(PANEL_PALETTE[theme].onAccent, hex(accent[theme]))).toBeGreaterThanOrEqual(4.5);
    }
  });

});
