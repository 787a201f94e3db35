// SPDX-License-Identifier: GPL-3.0-or-later
// Page-side access to the transform history: the core's history file inside the app, the
// page's local storage in preview mode.

import { invoke, isPreview } from '../../bridge/index';

export interface HistoryEntry {
  id: string;
  ts: number;
  templateId: string;
  input: string;
  output: string;
}

export const PREVIEW_HISTORY_KEY = 'quillet-dev-history';
const PREVIEW_LIMIT = 20;

function isEntry(value: unknown): value is HistoryEntry {
  if (typeof value !== 'object' || value === null) return false;
  const entry = value as Record<string, unknown>;
  return (
    typeof entry.id === 'string' &&
    typeof entry.ts === 'number' &&
    typeof entry.templateId === 'string' &&
    typeof entry.input === 'string' &&
    typeof entry.output === 'string'
  );
}

/** The entries of stored history text; anything that is not a list of entries counts as none. */
export function parseHistory(text: unknown): HistoryEntry[] {
  if (typeof text !== 'string') return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter(isEntry) : [];
  } catch {
    return [];
  }
}

function previewStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The stored entries, newest first; an empty list when they cannot be read. */
export async function readHistory(): Promise<HistoryEntry[]> {
  if (isPreview()) return parseHistory(previewStorage()?.getItem(PREVIEW_HISTORY_KEY) ?? null);
  try {
    return parseHistory(await invoke<unknown>('history_read'));
  } catch {
    return [];
  }
}

function sameTransform(a: HistoryEntry | undefined, b: HistoryEntry): boolean {
  return a !== undefined && a.templateId === b.templateId && a.input === b.input && a.output === b.output;
}

/** Adds an entry in front; the core keeps the list bounded. Rejects when it cannot be stored. */
export async function appendHistory(entry: HistoryEntry): Promise<void> {
  if (!isPreview()) {
    await invoke('history_append', { entryJson: JSON.stringify(entry) });
    return;
  }
  const storage = previewStorage();
  if (!storage) return;
  const entries = parseHistory(storage.getItem(PREVIEW_HISTORY_KEY));
  if (sameTransform(entries[0], entry)) return;
  storage.setItem(PREVIEW_HISTORY_KEY, JSON.stringify([entry, ...entries].slice(0, PREVIEW_LIMIT)));
}

/** What a history row shows of an output: its first non-blank line, trimmed. */
export function firstLine(output: string): string {
  const line = output.split('\n').find((l) => l.trim() !== '');
  return (line ?? output).trim();
}

/** Removes every entry (the settings window's "Clear history"). Rejects when the core cannot. */
export async function clearHistory(): Promise<void> {
  if (isPreview()) {
    previewStorage()?.removeItem(PREVIEW_HISTORY_KEY);
    return;
  }
  await invoke('history_clear');
}
