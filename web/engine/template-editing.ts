// SPDX-License-Identifier: GPL-3.0-or-later
// Changing templates: import and export text, unique ids, giving and taking hotkey slots,
// pins and hidden marks. Only the settings page changes them, so none of this is part of
// the panel's start-up code.

import { asList, asMap } from './json';
import { validateTemplate, type TemplateResult } from './templates';

/** Validates pasted template text; executable steps are refused. */
export function importTemplate(text: unknown): TemplateResult {
  if (typeof text !== 'string') return { ok: false, error: 'not valid JSON' };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, error: 'not valid JSON' };
  }
  return validateTemplate(parsed, { allowExecutable: false });
}

/** The record as JSON text with two-space indentation. */
export function exportTemplate(template: unknown): string {
  try {
    return JSON.stringify(template ?? null, null, 2) ?? 'null';
  } catch {
    return 'null';
  }
}

// ---- unique ids ---------------------------------------------------------------------

function toSet(taken: unknown): ReadonlySet<unknown> {
  if (taken instanceof Set) return taken;
  if (Array.isArray(taken)) return new Set(taken);
  return new Set();
}

/** A free id derived from `id`; never longer than 32 characters. */
export function uniqueTemplateId(id: unknown, taken: ReadonlySet<string> | readonly string[] | unknown): string {
  const set = toSet(taken);
  const wanted = typeof id === 'string' ? id : 'id';
  if (!set.has(wanted)) return wanted;
  let stem = wanted.replace(/-[0-9]+$/, '');
  if (stem === '') stem = 'id';
  const limit = set.size + 2;
  const width = String(limit).length + 1;
  stem = Array.from(stem.slice(0, 64)).slice(0, Math.max(32 - width, 1)).join('').replace(/-+$/, '');
  if (stem === '') stem = 'id';
  for (let n = 2; n <= limit; n++) {
    const candidate = `${stem}-${n}`;
    if (!set.has(candidate)) return candidate;
  }
  return `${stem}-${limit}`; // not reached: there are more candidates than taken ids
}

// ---- hotkey slots ---------------------------------------------------------------------

function copyWithout(map: Record<string, unknown>, id: unknown): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [slot, holder] of Object.entries(map)) {
    if (holder !== id) Object.defineProperty(out, slot, { value: holder, enumerable: true, writable: true, configurable: true });
  }
  return out;
}

/** Gives `slot` to `id`; the id loses any other slot. `stoleFrom` names a template that lost the slot. */
export function assignHotkey(hotkeys: unknown, slot: string, id: string): { hotkeys: Record<string, unknown>; stoleFrom: string | null } {
  const map = asMap(hotkeys);
  if (typeof slot !== 'string') return { hotkeys: { ...map }, stoleFrom: null };
  const previous = Object.hasOwn(map, slot) ? map[slot] : undefined;
  const stoleFrom = typeof previous === 'string' && previous !== id ? previous : null;
  const next = copyWithout(map, id);
  Object.defineProperty(next, slot, { value: id, enumerable: true, writable: true, configurable: true });
  return { hotkeys: next, stoleFrom };
}

/** The map without every slot that holds the id. */
export function removeHotkey(hotkeys: unknown, id: unknown): Record<string, unknown> {
  return copyWithout(asMap(hotkeys), id);
}

// ---- pins and hidden templates ----------------------------------------------------------

/** The list without the id when it holds it, else with the id appended. */
export function toggleInList<T>(list: readonly T[] | unknown, id: T): T[] {
  const items = asList(list) as readonly T[];
  return items.includes(id) ? items.filter((x) => x !== id) : [...items, id];
}

