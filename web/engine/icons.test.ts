// SPDX-License-Identifier: GPL-3.0-or-later
import { readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { icons } from 'lucide';
import { describe, expect, it } from 'vitest';
import { LUCIDE_VERSION } from 'virtual:lucide-names';
import { lucideCanonicalName, lucideIconOf, lucideKey, lucideNames } from './icons';
import { SUGGESTED_ICONS, searchIcons } from './icon-search';
import { BUILTIN_TEMPLATES } from './templates';

const pkgDir = dirname(createRequire(import.meta.url).resolve('lucide/package.json'));

describe('the icon name list', () => {
  it('holds every icon of the installed lucide package', () => {
    const fromFiles = readdirSync(join(pkgDir, 'dist/esm/icons'))
      .filter((f) => f.endsWith('.mjs'))
      .map((f) => f.slice(0, -4))
      .sort();
    expect(lucideNames()).toEqual(fromFiles);
    expect(lucideNames()).toHaveLength(1764);
    expect(LUCIDE_VERSION).toBe('1.30.0');
  });

  it('reaches every key of the set, aliases included, and each names the same drawing', () => {
    const table = icons as unknown as Record<string, unknown>;
    const keys = Object.keys(table);
    for (const key of keys) {
      const name = lucideCanonicalName(key);
      expect(name, key).not.toBeNull();
      expect(table[lucideKey(name as string)], key).toBe(table[key]);
    }
    expect(keys).toHaveLength(2018);
  });

  it('looks names up by PascalCase key', () => {
    expect(lucideKey('code-xml')).toBe('CodeXml');
    expect(lucideKey('a-arrow-down')).toBe('AArrowDown');
    expect(lucideKey('--pen--line-')).toBe('PenLine');
    expect(lucideCanonicalName('code-2')).toBe('code-xml'); // alias Code2
    expect(lucideCanonicalName('edit-3')).toBe('pen-line'); // alias Edit3
    expect(lucideCanonicalName('Pen-Line')).toBe('pen-line');
    expect(lucideCanonicalName('penline')).toBeNull();
    expect(lucideCanonicalName('constructor')).toBeNull();
    expect(lucideCanonicalName('')).toBeNull();
    expect(lucideIconOf('lucide:heart')).toBe('heart');
    expect(lucideIconOf('heart')).toBeNull();
  });

  it('knows every built-in and suggested icon', () => {
    for (const t of BUILTIN_TEMPLATES) expect(lucideIconOf(t.icon), t.icon).toBe(t.icon.slice(7));
    for (const name of SUGGESTED_ICONS) expect(lucideCanonicalName(name), name).toBe(name);
    for (const name of ['sparkles', 'wrench', 'zap', 'circle-small']) expect(lucideCanonicalName(name)).toBe(name);
  });
});

describe('searchIcons', () => {
  it('suggests icons for an empty or blank query', () => {
    expect(searchIcons('')).toEqual(SUGGESTED_ICONS);
    expect(searchIcons('   ', 3)).toEqual(['sparkles', 'wand-sparkles', 'pen-line']);
    expect(SUGGESTED_ICONS).toHaveLength(24);
  });

  it('orders "pen" by score, then by name', () => {
    const result = searchIcons('pen', 1000);
    expect(result.slice(0, 5)).toEqual(['pen', 'pen-line', 'pen-off', 'pen-tool', 'pencil']);
    const starts = result.filter((n) => n.startsWith('pen') && n !== 'pen');
    expect(result.slice(1, 1 + starts.length)).toEqual(starts);
    // then names with a part equal to "pen"
    const next = result[1 + starts.length] as string;
    expect(next.split('-')).toContain('pen');
  });

  it('scores exactly as specified against a brute-force oracle', () => {
    const score = (name: string, q: string) => {
      const parts = name.split('-');
      if (name === q) return 5;
      if (name.startsWith(q)) return 4;
      if (parts.includes(q)) return 3;
      if (parts.some((p) => p.startsWith(q))) return 2;
      return name.includes(q) ? 1 : 0;
    };
    for (const q of ['a', 'x', 'arrow', 'circle-', '-', '2', 'off', 'e-c']) {
      const expected = lucideNames()
        .map((n) => ({ n, s: score(n, q) }))
        .filter((e) => e.s > 0)
        .sort((a, b) => b.s - a.s || (a.n < b.n ? -1 : a.n > b.n ? 1 : 0))
        .map((e) => e.n);
      expect(searchIcons(q, 5000), q).toEqual(expected);
      expect(searchIcons(q), q).toEqual(expected.slice(0, 60));
    }
  });

  it('lower-cases and trims the query and sorts "-" before digits before letters', () => {
    expect(searchIcons('  PEN ', 3)).toEqual(['pen', 'pen-line', 'pen-off']);
    const arrows = searchIcons('arrow-down', 200);
    expect(arrows[0]).toBe('arrow-down');
    expect(arrows.indexOf('arrow-down-0-1')).toBeLessThan(arrows.indexOf('arrow-down-a-z'));
  });

  it('copes with odd limits and queries', () => {
    expect(searchIcons('pen', 0)).toEqual([]);
    expect(searchIcons('pen', -5)).toEqual([]);
    expect(searchIcons('pen', 2.7)).toHaveLength(2);
    expect(searchIcons('a', NaN)).toHaveLength(60);
    expect(searchIcons('a', 'ten')).toHaveLength(60);
    expect(searchIcons('a', Infinity).length).toBeGreaterThan(1000);
    expect(searchIcons(null)).toEqual(SUGGESTED_ICONS);
    expect(searchIcons('no such icon at all')).toEqual([]);
    expect(searchIcons('x'.repeat(1_000_000))).toEqual([]);
  });
});
