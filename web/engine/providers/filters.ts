// SPDX-License-Identifier: GPL-3.0-or-later
// Which models of a provider's listing are offered, and in which order.

import { isObject } from '../json';

type Entry = Record<string, unknown>;
export type ModelFilter = (entries: readonly unknown[]) => string[];

const DATE_IN_ID = /\d{4}-\d{2}-\d{2}/;

function objects(entries: readonly unknown[]): Entry[] {
  return Array.isArray(entries) ? entries.filter(isObject) : [];
}

function text(entry: Entry, key: string): string | undefined {
  const value = entry[key];
  return typeof value === 'string' ? value : undefined;
}

function created(entry: Entry): number {
  const value = entry.created;
  return typeof value === 'number' && !Number.isNaN(value) ? value : 0;
}

function createdAt(entry: Entry): number {
  const time = Date.parse(text(entry, 'created_at') ?? '');
  return Number.isNaN(time) ? 0 : time;
}

/** Stable sort, largest key first. */
function descending<T>(items: T[], key: (item: T) => number): T[] {
  return items.sort((a, b) => key(b) - key(a));
}

/** Newest first by `created`, then the ids of the entries that pass `keep`. */
function newestIds(entries: readonly unknown[], keep: (id: string) => boolean): string[] {
  const withIds = objects(entries).flatMap((e) => {
    const id = text(e, 'id');
    return id !== undefined && keep(id) ? [{ id, created: created(e) }] : [];
  });
  return descending(withIds, (e) => e.created).map((e) => e.id);
}

const openai: ModelFilter = (entries) =>
  newestIds(entries, (id) => (id.startsWith('gpt') || id.startsWith('o')) && !/(audio|realtime|tts|transcribe|embedding|image)/i.test(id));

const anthropic: ModelFilter = (entries) => {
  const kept = objects(entries).filter((e) => e.type === 'model' && (text(e, 'id') ?? '').includes('claude'));
  return descending(kept, createdAt).map((e) => text(e, 'id') ?? '');
};

const gemini: ModelFilter = (entries) =>
  objects(entries)
    .map((e) => text(e, 'name'))
    .filter((name): name is string => name !== undefined && name.includes('gemini'))
    .sort((a, b) => (a < b ? 1 : a > b ? -1 : 0))
    .map((name) => name.replace('models/', ''));

// The kimi, qwen and glm rules look at the id in lower case.
const kimi: ModelFilter = (entries) =>
  newestIds(entries, (raw) => {
    const id = raw.toLowerCase();
    return !id.includes('vision') && !DATE_IN_ID.test(id) && (id.includes('kimi') || id.includes('moonshot'));
  });

const QWEN_EXCLUDED = /(audio|realtime|asr|tts|omni|vl|vd|image|mt-|character|livetranslate|s2s|captioner)/;
const qwen: ModelFilter = (entries) =>
  newestIds(entries, (raw) => {
    const id = raw.toLowerCase();
    return !QWEN_EXCLUDED.test(id) && !DATE_IN_ID.test(id) && !/-\d{4}$/.test(id) && id.includes('qwen');
  });

const glm: ModelFilter = (entries) =>
  newestIds(entries, (raw) => {
    const id = raw.toLowerCase();
    return id.includes('glm') && !DATE_IN_ID.test(id);
  });

const deepseek: ModelFilter = (entries) => newestIds(entries, () => true);

const openrouter: ModelFilter = (entries) =>
  objects(entries)
    .map((e) => text(e, 'id'))
    .filter((id): id is string => id !== undefined);

export const MODEL_FILTERS = { openai, anthropic, gemini, deepseek, kimi, qwen, glm, openrouter } as const;
