// Lucide icon names: lookup by kebab-case name or alias, and the icon search
// of the template editor. Names only — the drawings
// live in icon-data.ts and are loaded on demand.

import { compareCodeUnits } from './json';
import { LUCIDE_ALIASES_TEXT, LUCIDE_NAMES_TEXT } from 'virtual:lucide-names';

export const LUCIDE_PREFIX = 'lucide:';

/** Icons offered when the search text is empty, in this order. */
export const SUGGESTED_ICONS: readonly string[] = [
  'sparkles', 'wand-sparkles', 'pen-line', 'type', 'message-square', 'briefcase', 'code-xml', 'handshake',
  'scissors', 'sprout', 'languages', 'heart', 'scroll-text', 'trending-up', 'flask-conical', 'thumbs-up',
  'zap', 'star', 'book-open', 'mic', 'globe', 'shield', 'target', 'lightbulb',
];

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

let parts: (readonly string[])[] | undefined;

function score(name: string, nameParts: readonly string[], query: string): number {
  if (name === query) return 5;
  if (name.startsWith(query)) return 4;
  if (nameParts.includes(query)) return 3;
  if (nameParts.some((part) => part.startsWith(query))) return 2;
  if (name.includes(query)) return 1;
  return 0;
}

function normaliseLimit(limit: unknown): number {
  if (typeof limit !== 'number' || Number.isNaN(limit)) return 60;
  return Math.max(0, Math.floor(limit));
}

/**
 * Icon names for a search text: the suggested icons when the
 * text is blank, otherwise the names scored 5 (equal) to 1 (contains), best first and
 * then by name, at most `limit` (default 60).
 */
export function searchIcons(query: unknown, limit: unknown = 60): string[] {
  const max = normaliseLimit(limit);
  const q = typeof query === 'string' ? query.toLowerCase().trim() : '';
  if (q === '') return SUGGESTED_ICONS.slice(0, max);
  if (max === 0) return [];
  const all = lucideNames();
  parts ??= all.map((name) => name.split('-'));
  const hits: { name: string; score: number }[] = [];
  for (let i = 0; i < all.length; i++) {
    const name = all[i] as string;
    const s = score(name, parts[i] as readonly string[], q);
    if (s > 0) hits.push({ name, score: s });
  }
  hits.sort((a, b) => b.score - a.score || compareCodeUnits(a.name, b.name));
  const out: string[] = [];
  for (let i = 0; i < hits.length && i < max; i++) out.push((hits[i] as { name: string }).name);
  return out;
}
