// SPDX-License-Identifier: GPL-3.0-or-later
// The icon search of the template editor's icon picker, by Lucide name. Only the settings
// page searches, so it lives apart from the name lookup every page needs.

import { compareCodeUnits } from './json';
import { lucideNames } from './icons';

/** Icons offered when the search text is empty, in this order. */
export const SUGGESTED_ICONS: readonly string[] = [
  'sparkles', 'wand-sparkles', 'pen-line', 'type', 'message-square', 'briefcase', 'code-xml', 'handshake',
  'scissors', 'sprout', 'languages', 'heart', 'scroll-text', 'trending-up', 'flask-conical', 'thumbs-up',
  'zap', 'star', 'book-open', 'mic', 'globe', 'shield', 'target', 'lightbulb',
];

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
