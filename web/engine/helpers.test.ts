// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { relativeTime } from './time';
import { formatAccelerator, keyLabel, acceleratorPartLabel } from './accelerator';
import { parseChangelog } from './changelog';
import { accentColor, glassValues, panelMaterial, resolveTheme, ACCENT_COLORS } from './appearance';

const S = 1000;
const MIN = 60 * S;
const H = 60 * MIN;
const D = 24 * H;

describe('relativeTime', () => {
  it.each([
    [0, 'just now'],
    [-5 * D, 'just now'],
    [44 * S, 'just now'],
    [44.499 * S, 'just now'],
    [44.5 * S, '1m ago'],
    [45 * S, '1m ago'],
    [89 * S, '1m ago'],
    [90 * S, '2m ago'],
    [59 * MIN + 29 * S, '59m ago'],
    [59 * MIN + 30 * S, '1h ago'],
    [23 * H + 29 * MIN, '23h ago'],
    [23 * H + 30 * MIN, '1d ago'],
    [6 * D + 11 * H, '6d ago'],
    [6 * D + 12 * H, '1w ago'],
    [31 * D, '4w ago'],
    [32 * D, '1mo ago'],
    [344 * D, '11mo ago'],
    [345 * D, '1y ago'],
    [3650 * D, '10y ago'],
  ])('%i ms → %s', (elapsed, text) => {
    const now = 1_700_000_000_000;
    expect(relativeTime(now - elapsed, now)).toBe(text);
  });
  it('copes with values that are not times', () => {
    expect(relativeTime('yesterday', 5)).toBe('just now');
    expect(relativeTime(NaN, 5)).toBe('just now');
    expect(relativeTime(-Infinity, 5)).toBe('just now');
    expect(relativeTime(-1e300, 1e300)).toMatch(/^\d.*y ago$/);
  });
});

describe('keyLabel and formatAccelerator (Linux wording)', () => {
  it.each([
    ['KeyK', 'K'],
    ['Digit1', '1'],
    ['Numpad1', 'Num 1'],
    ['NumpadAdd', 'Num Add'],
    ['Space', 'Space'],
    ['ArrowUp', '↑'],
    ['Backslash', '\\'],
    ['Backquote', '`'],
    ['Enter', 'Enter'],
    ['Backspace', 'Backspace'],
    ['Delete', 'Delete'],
    ['PageDown', 'Page Down'],
    ['BracketRight', ']'],
    ['Quote', "'"],
    ['F5', 'F5'],
    ['toString', 'toString'],
  ])('keyLabel(%s) = %s', (code, label) => {
    expect(keyLabel(code)).toBe(label);
  });
  it.each([
    ['Control+Shift+Space', 'Ctrl+Shift+Space'],
    ['Super+Alt+KeyK', 'Alt+Super+K'],
    ['Alt+Control+Digit1', 'Ctrl+Alt+1'],
    ['Shift+Super+KeyK', 'Shift+Super+K'],
    ['Control++Slash+', 'Ctrl+/'],
    ['Control+Shift', 'Ctrl+Shift'],
    ['F5', 'F5'],
    ['Control+KeyA+KeyB', 'Ctrl+A'],
    ['', ''],
  ])('formatAccelerator(%s) = %s', (accel, text) => {
    expect(formatAccelerator(accel)).toBe(text);
  });
  it('labels key caps', () => {
    expect(['Control', 'Shift', 'Alt', 'Super', 'KeyK'].map(acceleratorPartLabel)).toEqual(['Ctrl', 'Shift', 'Alt', 'Super', 'K']);
    expect(keyLabel(5)).toBe('');
    expect(formatAccelerator(null)).toBe('');
  });
});

describe('parseChangelog', () => {
  it('groups bullets under headings with their icons', () => {
    expect(parseChangelog('## Added\n- Dark mode\n## Fixed\n- Crash')).toEqual([
      { kind: 'group', heading: 'Added', icon: 'sparkles', items: ['Dark mode'] },
      { kind: 'group', heading: 'Fixed', icon: 'wrench', items: ['Crash'] },
    ]);
  });
  it('splits notes without headings or bullets into paragraphs at blank lines', () => {
    expect(parseChangelog('  First   line\ncontinues.\n \t\nSecond.\r\n\r\n\r\nThird  ')).toEqual([
      { kind: 'paragraph', text: 'First line continues.' },
      { kind: 'paragraph', text: 'Second.' },
      { kind: 'paragraph', text: 'Third' },
    ]);
  });
  it('keeps text before the first heading as items of a heading-less group and drops text after it', () => {
    expect(parseChangelog('Intro line\n* star item\n### IMPROVED \n- Faster\nstray text\n#### Other\n####### not a heading\n')).toEqual([
      { kind: 'group', heading: null, icon: 'circle-small', items: ['Intro line', 'star item'] },
      { kind: 'group', heading: 'IMPROVED', icon: 'zap', items: ['Faster'] },
    ]);
  });
  it('emits no block for a heading without items', () => {
    expect(parseChangelog('## Added\n\n## Fixed\n- x')).toEqual([{ kind: 'group', heading: 'Fixed', icon: 'wrench', items: ['x'] }]);
    expect(parseChangelog('# Only a heading')).toEqual([]);
  });
  it('needs white space after the marks', () => {
    expect(parseChangelog('#Added\n-item')).toEqual([{ kind: 'paragraph', text: '#Added -item' }]);
  });
  it.each([[undefined], [null], [''], ['   \n  '], [42]])('gives no blocks for %j', (notes) => {
    expect(parseChangelog(notes)).toEqual([]);
  });
});

describe('appearance', () => {
  it('resolves the theme', () => {
    expect(resolveTheme('light', true)).toBe('light');
    expect(resolveTheme('dark', false)).toBe('dark');
    expect(resolveTheme('auto', true)).toBe('dark');
    expect(resolveTheme('auto', false)).toBe('light');
    expect(resolveTheme('auto', undefined)).toBe('dark');
    expect(resolveTheme('sepia', false)).toBe('light');
  });
  it('maps accents to colours, unknown ones as blue-pencil', () => {
    expect(ACCENT_COLORS).toEqual({
      'blue-pencil': { light: '#2a6f9e', dark: '#5cb2e6' },
      graphite: { light: '#57524a', dark: '#a19c8d' },
      verdigris: { light: '#3f7a5c', dark: '#6bb08a' },
    });
    expect(accentColor('graphite', 'dark')).toBe('#a19c8d');
    expect(accentColor('purple', 'light')).toBe('#2a6f9e');
    expect(accentColor('toString', 'dark')).toBe('#5cb2e6');
  });
  it.each([
    [0.7, '0.550', 25],
    [0.4, '0.350', 18],
    [0.1, '0.350', 18],
    [-1e308, '0.350', 18],
    [1, '0.750', 32],
    [5, '0.750', 32],
    [Infinity, '0.750', 32],
    [NaN, '0.550', 25],
    ['0.9', '0.550', 25],
    [0.55, '0.450', 22], // blur 21.5 rounds up
  ])('glass at %s: alpha %s, blur %i', (intensity, alphaText, blur) => {
    expect(glassValues(intensity)).toMatchObject({ alphaText, blur });
  });
  it('gives the panel material', () => {
    expect(panelMaterial('dark', 0.7)).toEqual({ background: 'rgba(20, 23, 28, 0.550)', backdropFilter: 'blur(25px) saturate(1.3)' });
    expect(panelMaterial('light', 1)).toEqual({ background: 'rgba(245, 241, 234, 0.750)', backdropFilter: 'blur(32px) saturate(1.3)' });
  });
});
