// SPDX-License-Identifier: GPL-3.0-or-later
// Lucide icon names: lookup by kebab-case name or alias. Names only — the drawings
// live in icon-data.ts and are loaded on demand; the editor's search is in icon-search.ts.

import { LUCIDE_ALIASES_TEXT, LUCIDE_NAMES_TEXT } from 'virtual:lucide-names';

export const LUCIDE_PREFIX = 'lucide:';

let names: readonly string[] | undefined;
let byKey: Map<string, string> | undefined;

/** The icon set's kebab-case names, sorted (1764 for lucide 1.30.0). */
export function lucideNames(): readonly string[] {
  names ??= LUCIDE_NAMES_TEXT.split(' ');
  return names;
}

/**
 * The set's PascalCase key for a kebab-case name: split at "-", drop empty parts,
 * upper-case the first letter of each part, join ("code-xml" gives "CodeXml").
 */
export function lucideKey(name: string): string {
  let key = '';
  for (const part of name.split('-')) {
    if (part === '') continue;
    const first = part.codePointAt(0) ?? 0;
    const width = first > 0xffff ? 2 : 1;
    key += part.slice(0, width).toUpperCase() + part.slice(width);
  }
  return key;
}

function keyTable(): Map<string, string> {
  if (byKey) return byKey;
  const table = new Map<string, string>();
  for (const name of lucideNames()) table.set(lucideKey(name), name);
  for (const pair of LUCIDE_ALIASES_TEXT.split(' ')) {
    const colon = pair.indexOf(':');
    table.set(pair.slice(0, colon), pair.slice(colon + 1));
  }
  byKey = table;
  return table;
}

/**
 * The kebab-case name of the icon a Lucide name stands for — through its PascalCase
 * key, aliases included — or null when the set has no such icon.
 */
export function lucideCanonicalName(name: unknown): string | null {
  if (typeof name !== 'string' || name.length > 200) return null;
  return keyTable().get(lucideKey(name)) ?? null;
}

/** For an icon reference beginning with "lucide:", the icon it names, else null. */
export function lucideIconOf(icon: unknown): string | null {
  if (typeof icon !== 'string' || !icon.startsWith(LUCIDE_PREFIX)) return null;
  return lucideCanonicalName(icon.slice(LUCIDE_PREFIX.length));
}
