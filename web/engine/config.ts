// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration document: defaults, sanitising, loading, and the
// per-page debounced write queue whose merge-saves re-read the stored text.
// A page keeps the last document it read or wrote: when the stored text turns out unreadable,
// that copy (what the page shows) is what gets saved, never the defaults in its place.

import { emit, invoke, isPreview } from '../bridge/index';
import { isObject, has, compareCodeUnits } from './json';
import {
  BUILTIN_TEMPLATES,
  defaultTemplateHotkeys,
  validateTemplate,
  approvalId,
  isExecutablePipeline,
  type CustomTemplate,
} from './templates';

export type Theme = 'auto' | 'light' | 'dark';
export type Accent = 'blue-pencil' | 'graphite' | 'verdigris';
export type PanelPosition = 'compose' | 'center' | 'top';
export type PrefillFrom = 'selection' | 'selection-then-clipboard' | 'clipboard' | 'off';

export const THEMES: readonly Theme[] = ['auto', 'light', 'dark'];
export const ACCENTS: readonly Accent[] = ['blue-pencil', 'graphite', 'verdigris'];
export const PANEL_POSITIONS: readonly PanelPosition[] = ['compose', 'center', 'top'];
export const PREFILL_SOURCES: readonly PrefillFrom[] = ['selection', 'selection-then-clipboard', 'clipboard', 'off'];

/** { provider, model }; extra fields are kept as they are. */
export interface ModelRef {
  provider: string;
  model: string;
  [extra: string]: unknown;
}

/** The settings of one provider as far as they could be read: string fields only. */
export interface ProviderSettings {
  baseUrl?: string;
  model?: string;
}

/**
 * The configuration document, keys in their stored order. The lists and maps whose
 * elements nobody checks are typed as such.
 */
export interface QuilletConfig {
  version: number;
  hotkey: string;
  defaultTemplateId: string;
  autoPasteBack: boolean;
  launchAtLogin: boolean;
  theme: Theme;
  accent: Accent;
  glassIntensity: number;
  autoCheckUpdates: boolean;
  globalPrompt: string;
  primary: ModelRef | null;
  fallback: ModelRef | null;
  /** Provider id to provider settings; entries unchecked (read them with `providerSettings`). */
  providerConfigs: Record<string, unknown>;
  customTemplates: CustomTemplate[];
  /** Hotkey slot "1"–"9" to template id; entries unchecked. */
  templateHotkeys: Record<string, unknown>;
  pinnedTemplates: unknown[];
  hiddenTemplates: unknown[];
  approvedPipelines: string[];
  panelPosition: PanelPosition;
  wizardCompleted: boolean;
  prefillFrom: PrefillFrom;
  axHintDismissedForever: boolean;
}

export type ConfigKey = keyof QuilletConfig;
export type ConfigPatch = Partial<QuilletConfig>;

/** The 22 keys in the document's order. */
export const CONFIG_KEYS: readonly ConfigKey[] = [
  'version', 'hotkey', 'defaultTemplateId', 'autoPasteBack', 'launchAtLogin', 'theme', 'accent',
  'glassIntensity', 'autoCheckUpdates', 'globalPrompt', 'primary', 'fallback', 'providerConfigs',
  'customTemplates', 'templateHotkeys', 'pinnedTemplates', 'hiddenTemplates', 'approvedPipelines',
  'panelPosition', 'wizardCompleted', 'prefillFrom', 'axHintDismissedForever',
];

const KEY_SET: ReadonlySet<string> = /* @__PURE__ */ new Set(CONFIG_KEYS);

export const DEFAULT_HOTKEY = 'Control+Shift+Space';
export const PREVIEW_CONFIG_KEY = 'quillet-dev-config';
export const CONFIG_DEBOUNCE_MS = 250;

/** A document with every key at its default (a new object at each call). */
export function defaultConfig(): QuilletConfig {
  return {
    version: 1,
    hotkey: DEFAULT_HOTKEY,
    defaultTemplateId: 'fix',
    autoPasteBack: false,
    launchAtLogin: false,
    theme: 'auto',
    accent: 'blue-pencil',
    glassIntensity: 0.7,
    autoCheckUpdates: true,
    globalPrompt: '',
    primary: null,
    fallback: null,
    providerConfigs: {},
    customTemplates: [],
    templateHotkeys: defaultTemplateHotkeys([], []),
    pinnedTemplates: [],
    hiddenTemplates: [],
    approvedPipelines: [],
    panelPosition: 'compose',
    wizardCompleted: false,
    prefillFrom: 'selection-then-clipboard',
    axHintDismissedForever: false,
  };
}

/**
 * The default template: an id in the hidden list becomes the first built-in, in
 * catalogue order, that is not hidden; when every built-in is hidden the id stays.
 */
export function resolveDefaultTemplateId(hidden: unknown, id: string): string {
  const current = typeof id === 'string' ? id : 'fix';
  const list: readonly unknown[] = Array.isArray(hidden) ? hidden : [];
  if (!list.includes(current)) return current;
  return BUILTIN_TEMPLATES.find((t) => !list.includes(t.id))?.id ?? current;
}

function copyObject(value: Record<string, unknown>): Record<string, unknown> {
  // Spread defines own properties, so a "__proto__" key stays a plain key.
  return { ...value };
}

function modelRef(value: unknown): ModelRef | null | undefined {
  if (value === null) return null;
  if (isObject(value) && typeof value.provider === 'string' && typeof value.model === 'string') {
    return copyObject(value) as ModelRef;
  }
  return undefined;
}

function oneOf<T extends string>(allowed: readonly T[], value: unknown): T | undefined {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : undefined;
}

function sanitizeTemplates(value: unknown): CustomTemplate[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const kept: CustomTemplate[] = [];
  value.forEach((element: unknown, index) => {
    const result = validateTemplate(element, { allowExecutable: true });
    if (result.ok) {
      kept.push(result.template);
    } else {
      const id = isObject(element) ? element.id : undefined;
      const label = typeof id === 'string' ? id : `index ${index}`;
      console.warn(`Dropped invalid custom template (${label}): ${result.error}`);
    }
  });
  return kept;
}

/** Turns any parsed JSON value into a valid document. Never throws. */
export function sanitizeConfig(value: unknown): QuilletConfig {
  const doc = defaultConfig();
  if (!isObject(value)) return doc;
  const out = doc as unknown as Record<string, unknown>;
  const defaults = defaultConfig() as unknown as Record<string, unknown>;

  for (const key of CONFIG_KEYS) {
    if (!has(value, key)) continue;
    const v = value[key];
    let accepted: unknown;
    switch (key) {
      case 'primary':
      case 'fallback':
        accepted = modelRef(v);
        break;
      case 'theme':
        accepted = oneOf(THEMES, v);
        break;
      case 'accent':
        accepted = oneOf(ACCENTS, v);
        break;
      case 'panelPosition':
        accepted = oneOf(PANEL_POSITIONS, v);
        break;
      case 'prefillFrom':
        accepted = oneOf(PREFILL_SOURCES, v);
        break;
      case 'customTemplates':
        accepted = sanitizeTemplates(v);
        break;
      case 'approvedPipelines': {
        if (!Array.isArray(v)) break;
        const valid = new Set(
          [...BUILTIN_TEMPLATES, ...doc.customTemplates].filter(isExecutablePipeline).map((t) => approvalId(t)),
        );
        accepted = v.filter((x): x is string => typeof x === 'string' && valid.has(x));
        break;
      }
      case 'pinnedTemplates':
      case 'hiddenTemplates':
        accepted = Array.isArray(v) ? [...(v as unknown[])] : undefined;
        break;
      case 'providerConfigs':
      case 'templateHotkeys':
        accepted = isObject(v) ? copyObject(v) : undefined;
        break;
      default: {
        // version, hotkey, defaultTemplateId, the booleans, glassIntensity, globalPrompt:
        // the same JSON type as the default; any number (but NaN, which JSON cannot hold).
        const d = defaults[key];
        if (typeof v === typeof d && !(typeof v === 'number' && !Number.isFinite(v))) accepted = v;
      }
    }
    if (accepted !== undefined) out[key] = accepted;
  }

  if (!has(value, 'templateHotkeys')) {
    doc.templateHotkeys = defaultTemplateHotkeys(doc.pinnedTemplates, doc.hiddenTemplates);
  }
  doc.version = 1;
  doc.defaultTemplateId = resolveDefaultTemplateId(doc.hiddenTemplates, doc.defaultTemplateId);
  return doc;
}

/** The settings of one provider: its string fields `baseUrl` and `model`, when present. */
export function providerSettings(config: { providerConfigs?: unknown } | unknown, providerId: string): ProviderSettings {
  const configs = isObject(config) && isObject(config.providerConfigs) ? config.providerConfigs : {};
  const entry = typeof providerId === 'string' && Object.hasOwn(configs, providerId) ? configs[providerId] : undefined;
  const out: ProviderSettings = {};
  if (isObject(entry)) {
    if (typeof entry.baseUrl === 'string') out.baseUrl = entry.baseUrl;
    if (typeof entry.model === 'string') out.model = entry.model;
  }
  return out;
}

// ---- written form ----------------------------------------------------------------

function indentNested(text: string): string {
  // JSON text has no raw line breaks inside strings, so every "\n" starts a line.
  return text.replace(/\n/g, '\n  ');
}

function stringifySorted(map: Record<string, unknown>): string | undefined {
  const entries: string[] = [];
  for (const key of Object.keys(map).sort(compareCodeUnits)) {
    const text = JSON.stringify(map[key], null, 2);
    if (text !== undefined) entries.push(`  ${JSON.stringify(key)}: ${indentNested(text)}`);
  }
  return entries.length === 0 ? '{}' : `{\n${entries.join(',\n')}\n}`;
}

/**
 * The written form: two-space indented JSON, the table's keys in order (others dropped),
 * the keys of `templateHotkeys` ascending. Throws only for values JSON cannot hold.
 */
export function serializeConfig(doc: Record<string, unknown> | QuilletConfig): string {
  const record = doc as Record<string, unknown>;
  const lines: string[] = [];
  for (const key of CONFIG_KEYS) {
    if (!Object.hasOwn(record, key)) continue;
    const value = record[key];
    const text = key === 'templateHotkeys' && isObject(value) ? stringifySorted(value) : JSON.stringify(value, null, 2);
    if (text !== undefined) lines.push(`  ${JSON.stringify(key)}: ${indentNested(text)}`);
  }
  return lines.length === 0 ? '{}' : `{\n${lines.join(',\n')}\n}`;
}

// ---- storage ---------------------------------------------------------------------------

function previewStorage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

/** The stored text; null when there is none. Rejects when the read itself fails. */
async function readStoredText(): Promise<string | null> {
  if (isPreview()) return previewStorage()?.getItem(PREVIEW_CONFIG_KEY) ?? null;
  const text = await invoke<unknown>('read_config');
  if (typeof text !== 'string') throw new Error('read_config answered something that is not text');
  return text;
}

/** Sent to every window when a write found a stored config.json that could not be read. */
export const CONFIG_KEPT_EVENT = 'quillet://config-kept';

/**
 * Where the core kept a stored config.json that could not be read before replacing it, and why;
 * `savedFrom` tells what the new file holds: the settings a window had read before (`copy`), or
 * the defaults, for a window that never read any.
 */
export interface KeptConfig {
  keptAs: string;
  reason: string;
  savedFrom: 'copy' | 'defaults';
}

/** The `write_config` answer or event payload that names a kept file; null for anything else. */
export function keptConfig(value: unknown): KeptConfig | null {
  if (!isObject(value) || typeof value.keptAs !== 'string' || typeof value.reason !== 'string') return null;
  return { keptAs: value.keptAs, reason: value.reason, savedFrom: value.savedFrom === 'copy' ? 'copy' : 'defaults' };
}

async function writeStoredText(json: string, savedFrom: KeptConfig['savedFrom']): Promise<void> {
  if (isPreview()) {
    previewStorage()?.setItem(PREVIEW_CONFIG_KEY, json);
    return;
  }
  const kept = keptConfig(await invoke<unknown>('write_config', { json }));
  // The window that wrote may be about to close; every open window tells the user.
  if (kept) await emit(CONFIG_KEPT_EVENT, { keptAs: kept.keptAs, reason: kept.reason, savedFrom }).catch(() => {});
}

/** JSON numbers this page can hold but the core cannot (1e400 reads as Infinity here). */
function holdsOnlyFiniteNumbers(value: unknown): boolean {
  if (typeof value === 'number') return Number.isFinite(value);
  if (Array.isArray(value)) return value.every(holdsOnlyFiniteNumbers);
  if (isObject(value)) return Object.values(value).every(holdsOnlyFiniteNumbers);
  return true;
}

type Stored = { readable: true; document: unknown } | { readable: false };

/** A JSON object (or no text at all: nothing stored yet); anything else cannot be read. */
function parseStored(text: string | null): Stored {
  if (text === null) return { readable: true, document: null };
  try {
    const value: unknown = JSON.parse(text);
    if (isObject(value) && holdsOnlyFiniteNumbers(value)) return { readable: true, document: value };
  } catch {
    // not JSON
  }
  return { readable: false };
}

/** The last document this page read or wrote; null until it has one. */
let pageCopy: QuilletConfig | null = null;

/**
 * The current document, sanitised. When it cannot be read: the copy this page read or wrote
 * last, else the defaults. Never fails.
 */
export async function loadConfig(): Promise<QuilletConfig> {
  try {
    const stored = parseStored(await readStoredText());
    if (!stored.readable) return pageCopy ?? defaultConfig();
    pageCopy = sanitizeConfig(stored.document);
    return pageCopy;
  } catch {
    return pageCopy ?? defaultConfig();
  }
}

/** The loaded document with the patch's keys replaced; `providerConfigs` merged one level. */
export function mergeConfigPatch(loaded: QuilletConfig, patch: Record<string, unknown>): Record<string, unknown> {
  const next: Record<string, unknown> = { ...loaded };
  for (const key of CONFIG_KEYS) {
    if (!has(patch, key)) continue;
    const value = patch[key];
    if (key === 'providerConfigs' && isObject(value) && isObject(loaded.providerConfigs)) {
      const merged = copyObject(loaded.providerConfigs);
      for (const [id, entry] of Object.entries(value)) {
        Object.defineProperty(merged, id, { value: entry, enumerable: true, writable: true, configurable: true });
      }
      next[key] = merged;
    } else {
      next[key] = value;
    }
  }
  return next;
}

/**
 * Merge-save: re-read and sanitise the stored document, apply the patch, write the result.
 * Over stored text that cannot be read, the patch goes onto this page's copy (the defaults only
 * for a page that never had one). Every failure ends it silently. When the read command itself
 * fails nothing is written (the stored document is not replaced by the defaults).
 */
export async function mergeSaveConfig(patch: Record<string, unknown>): Promise<void> {
  try {
    const stored = parseStored(await readStoredText());
    const base = stored.readable ? sanitizeConfig(stored.document) : (pageCopy ?? defaultConfig());
    const savedFrom = stored.readable || pageCopy !== null ? 'copy' : 'defaults';
    const next = mergeConfigPatch(base, patch);
    await writeStoredText(serializeConfig(next), savedFrom);
    pageCopy = sanitizeConfig(next);
  } catch {
    // not reported and not retried
  }
}

// ---- per-page debounced queue -------------------------------------------------------------

let pending: Record<string, unknown> | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
let writes: Promise<void> = /* @__PURE__ */ Promise.resolve();

function snapshot(value: unknown): { ok: true; value: unknown } | { ok: false } {
  try {
    const text = JSON.stringify(value);
    return text === undefined ? { ok: false } : { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function enqueuePending(): void {
  if (pending === null) return;
  const patch = pending;
  pending = null;
  writes = writes.then(() => mergeSaveConfig(patch));
}

/**
 * Schedules a write of some keys (250 ms after the last call). Values are taken as they
 * are now; keys outside the document are ignored. Returns at once.
 */
export function queueConfigPatch(patch: ConfigPatch | Record<string, unknown>): void {
  if (!isObject(patch)) return;
  pending ??= {};
  for (const key of CONFIG_KEYS) {
    if (!has(patch, key)) continue;
    const copy = snapshot(patch[key]);
    if (copy.ok) pending[key] = copy.value;
  }
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    enqueuePending();
  }, CONFIG_DEBOUNCE_MS);
}

/** Queues the pending patch now; resolves when every write queued so far has finished. */
export function flushConfigPatches(): Promise<void> {
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
  }
  enqueuePending();
  return writes;
}

export function isConfigKey(key: unknown): key is ConfigKey {
  return typeof key === 'string' && KEY_SET.has(key);
}
