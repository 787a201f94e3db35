// SPDX-License-Identifier: GPL-3.0-or-later
// Templates: the record, the built-in catalogue, validation, import and
// export, unique ids, hotkey slots, pins, hidden templates and approval ids.

import { asList, asMap, isObject, has, isNonBlank, own } from './json';
import { LUCIDE_PREFIX, lucideCanonicalName } from './icons';

// ---- records ----------------------------------------------------------------

export type Category = 'fix' | 'professional' | 'rework' | 'fun' | 'custom';

/** Categories in display order, with their headings. */
export const CATEGORIES: readonly Category[] = ['fix', 'professional', 'rework', 'fun', 'custom'];
export const CATEGORY_LABELS: Readonly<Record<Category, string>> = {
  fix: 'Fix',
  professional: 'Professional',
  rework: 'Rework',
  fun: 'Fun',
  custom: 'Custom',
};

export interface PromptParams {
  temperature: number;
}

export interface LlmStep {
  type: 'llm';
  system: string;
  user: string;
  params?: PromptParams;
}
export interface CommandStep {
  type: 'command';
  command: string;
}
export interface AssistStep {
  type: 'assist';
  goal: string;
}
export type Step = LlmStep | CommandStep | AssistStep;

interface TemplateBase {
  id: string;
  version: number;
  name: string;
  icon: string;
  category: Category;
}
export interface LlmTemplate extends TemplateBase {
  kind: 'llm';
  system: string;
  user: string;
  author: string;
  params?: PromptParams;
}
export interface PipelineTemplate extends TemplateBase {
  kind: 'pipeline';
  steps: Step[];
  author: string;
}
export interface CodecTemplate extends TemplateBase {
  kind: 'codec';
  codec: 'emojicrypt';
  author: string;
}
export type Template = LlmTemplate | PipelineTemplate | CodecTemplate;
/** What validation yields: custom templates are never codecs. */
export type CustomTemplate = LlmTemplate | PipelineTemplate;

export type TemplateResult = { ok: true; template: CustomTemplate } | { ok: false; error: string };
export type PromptResult = { ok: true; system: string; user: string; params?: PromptParams } | { ok: false; error: string };
export type StepResult = { ok: true; step: Step } | { ok: false; error: string };

// ---- built-in catalogue -------------------------------------------------------

export const INPUT_PLACEHOLDER = '{{input}}';
export const DEFAULT_ICON = '✨';

/* @__NO_SIDE_EFFECTS__ */
function llm(id: string, name: string, icon: string, category: Category, temperature: number, system: string): LlmTemplate {
  return { id, version: 1, name, icon, category, kind: 'llm', system, user: INPUT_PLACEHOLDER, author: 'built-in', params: { temperature } };
}

/** The twelve built-in templates, in catalogue order. */
export const BUILTIN_TEMPLATES: readonly Template[] = [
  llm('fix', 'Fix', 'lucide:pen-line', 'fix', 0.3,
    "You are a text-correction engine. Rewrite the user's text so it reads naturally and is grammatically correct. Preserve the meaning, tone, formatting, and language of the original. Fix grammar, spelling, punctuation, and awkward phrasing only — never add or remove content."),
  llm('formal', 'Formal', 'lucide:briefcase', 'professional', 0.4,
    "Rewrite the user's text in polished, business-formal language suitable for professional written communication. Preserve the meaning and the language of the original."),
  llm('devspeak', 'Dev-speak', 'lucide:code-xml', 'professional', 0.3,
    "Rewrite the user's text for a programmer audience: precise technical terminology, unambiguous, concise, zero marketing fluff. Keep code identifiers, commands, versions, and technical terms exactly as written."),
  llm('diplomatic', 'Diplomatic', 'lucide:handshake', 'professional', 0.5,
    "Rewrite the user's text to be diplomatic and tactful: soften pushback, keep the position clear but courteous, and de-escalate any emotional charge. Preserve the core message and the language of the original."),
  llm('concise', 'Concise', 'lucide:scissors', 'rework', 0.3,
    "Rewrite the user's text as the shortest version that fully preserves its meaning. Cut filler, redundancy, and hedging. Preserve the language of the original."),
  llm('expand', 'Expand', 'lucide:sprout', 'rework', 0.6,
    "Expand the user's fragments or bullet points into well-structured, flowing prose. Preserve intent, register, and language. Never invent facts that are not implied by the input."),
  llm('translate', 'Translate', 'lucide:languages', 'rework', 0.3,
    "If the user's text is not in English, translate it into natural, idiomatic English, preserving tone and register. If it is in English, translate it into natural, idiomatic Simplified Chinese."),
  llm('kawaii', 'Kawaii', 'lucide:heart', 'fun', 0.9,
    "Rewrite the user's text in an adorable kawaii tone: playful, bubbly, with fitting kaomoji such as (๑˃ᴗ˂)ﻭ and cute interjections. Keep the same language as the input and keep the original meaning recognizable."),
  llm('ancient', 'Ancient tone', 'lucide:scroll-text', 'fun', 0.7,
    "Rewrite the user's text in an ancient register. Chinese input: rewrite in 文言文 (Classical Chinese). English input: rewrite in Early Modern English in the style of Shakespeare or the King James Bible. Preserve the meaning."),
  llm('corporate', 'Corporate jargon', 'lucide:trending-up', 'fun', 0.8,
    "Rewrite the user's text as satirical corporate buzzword-speak: synergies, alignment, circling back, leveraging, stakeholders, moving the needle. The original meaning must remain recoverable. Keep the same language as the input."),
  { id: 'emojicrypt', version: 1, name: 'Emojicrypt', icon: 'lucide:flask-conical', category: 'fun', kind: 'codec', codec: 'emojicrypt', author: 'built-in' },
  {
    id: 'shout', version: 1, name: 'SHOUT', icon: 'lucide:megaphone', category: 'fun', kind: 'pipeline',
    steps: [{ type: 'command', command: "tr '[:lower:]' '[:upper:]'" }], author: 'built-in',
  },
];

const BUILTIN_IDS: ReadonlySet<string> = /* @__PURE__ */ new Set(/* @__PURE__ */ BUILTIN_TEMPLATES.map((t) => t.id));

/** True when the id is that of a built-in template. */
export function isBuiltinId(id: unknown): boolean {
  return typeof id === 'string' && BUILTIN_IDS.has(id);
}

/** The full template list: the built-in catalogue followed by the custom templates. */
export function allTemplates(customTemplates: readonly Template[] = []): Template[] {
  return [...BUILTIN_TEMPLATES, ...(Array.isArray(customTemplates) ? customTemplates : [])];
}

/** The first template with the id, or undefined. */
export function findTemplate<T extends { id: string }>(templates: readonly T[], id: unknown): T | undefined {
  if (!Array.isArray(templates) || typeof id !== 'string') return undefined;
  return templates.find((t) => isObject(t) && t.id === id);
}

// ---- validation -----------------------------------------------------------------

const ID_RULE = /^[a-z0-9-]{2,32}$/;

export const EXECUTABLE_IMPORT_ERROR =
  "This template runs commands on your computer, so it can only be created locally — imported or pasted templates can't include command or assist steps.";

/** Checks the prompt fields of an llm template or step. Never throws. */
export function checkPrompt(value: unknown): PromptResult {
  const obj = isObject(value) ? value : {};
  const system = own(obj, 'system');
  if (!isNonBlank(system)) return { ok: false, error: 'system prompt is required' };
  const rawUser = own(obj, 'user');
  const user = isNonBlank(rawUser) ? rawUser : INPUT_PLACEHOLDER;
  if (!user.includes(INPUT_PLACEHOLDER)) return { ok: false, error: 'user prompt must contain {{input}}' };
  const result: { ok: true; system: string; user: string; params?: PromptParams } = { ok: true, system: system.trim(), user };
  if (has(obj, 'params')) {
    const params = obj.params;
    if (!isObject(params)) return { ok: false, error: 'params must be an object' };
    if (has(params, 'temperature')) {
      const t = params.temperature;
      if (typeof t !== 'number' || Number.isNaN(t) || t < 0 || t > 1) {
        return { ok: false, error: 'temperature must be a number between 0 and 1' };
      }
      result.params = { temperature: t };
    }
  }
  return result;
}

/** Checks one pipeline step; `index` is zero-based. Never throws. */
export function checkStep(value: unknown, index: number): StepResult {
  const n = (typeof index === 'number' && Number.isSafeInteger(index) ? index : 0) + 1;
  if (!isObject(value)) return { ok: false, error: `step ${n} must be an object` };
  const type = own(value, 'type');
  if (type === 'llm') {
    const prompt = checkPrompt(value);
    if (!prompt.ok) return { ok: false, error: `step ${n} (llm): ${prompt.error}` };
    const step: LlmStep = { type: 'llm', system: prompt.system, user: prompt.user };
    if (prompt.params) step.params = prompt.params;
    return { ok: true, step };
  }
  if (type === 'command') {
    const command = own(value, 'command');
    if (!isNonBlank(command)) return { ok: false, error: `step ${n} (command): command is required` };
    return { ok: true, step: { type: 'command', command: command.trim() } };
  }
  if (type === 'assist') {
    const goal = own(value, 'goal');
    if (!isNonBlank(goal)) return { ok: false, error: `step ${n} (assist): goal is required` };
    return { ok: true, step: { type: 'assist', goal: goal.trim() } };
  }
  return { ok: false, error: `step ${n} has an unknown type — expected "llm", "command", or "assist"` };
}

export function isExecutableStep(step: unknown): boolean {
  return isObject(step) && (step.type === 'command' || step.type === 'assist');
}

/** A pipeline template with at least one command or assist step. */
export function isExecutablePipeline(template: unknown): boolean {
  return (
    isObject(template) &&
    template.kind === 'pipeline' &&
    Array.isArray(template.steps) &&
    template.steps.some(isExecutableStep)
  );
}

/**
 * Validates a custom template record and returns it in its
 * normalised form, or the first failure's message. Never throws.
 */
export function validateTemplate(value: unknown, options: { allowExecutable?: boolean } = {}): TemplateResult {
  const allowExecutable = options?.allowExecutable !== false;
  if (!isObject(value)) return { ok: false, error: 'template must be an object' };

  const id = own(value, 'id');
  if (typeof id !== 'string' || !ID_RULE.test(id)) {
    return { ok: false, error: 'id must be 2-32 lowercase letters, digits, or hyphens' };
  }
  if (BUILTIN_IDS.has(id)) return { ok: false, error: `"${id}" is already used by a built-in template` };

  const rawName = own(value, 'name');
  if (!isNonBlank(rawName)) return { ok: false, error: 'name is required' };
  const name = rawName.trim();

  const category = own(value, 'category');
  if (typeof category !== 'string' || !(CATEGORIES as readonly string[]).includes(category)) {
    return { ok: false, error: 'category must be one of fix, professional, rework, fun, custom' };
  }

  const rawVersion = own(value, 'version');
  const version = typeof rawVersion === 'number' && Number.isInteger(rawVersion) && rawVersion > 0 ? rawVersion : 1;

  const rawIcon = own(value, 'icon');
  const icon = isNonBlank(rawIcon) ? rawIcon.trim() : DEFAULT_ICON;
  if (icon.startsWith(LUCIDE_PREFIX) && lucideCanonicalName(icon.slice(LUCIDE_PREFIX.length)) === null) {
    return { ok: false, error: `unknown icon "${icon}"` };
  }

  const rawAuthor = own(value, 'author');
  const author = isNonBlank(rawAuthor) ? rawAuthor : 'you';

  const rawKind = own(value, 'kind');
  const kind = rawKind === undefined || rawKind === null ? 'llm' : rawKind;
  const base = { id, version, name, icon, category: category as Category };

  if (kind === 'llm') {
    const prompt = checkPrompt(value);
    if (!prompt.ok) return prompt;
    const template: LlmTemplate = { ...base, kind: 'llm', system: prompt.system, user: prompt.user, author };
    if (prompt.params) template.params = prompt.params;
    return { ok: true, template };
  }
  if (kind === 'pipeline') {
    const rawSteps = own(value, 'steps');
    if (!Array.isArray(rawSteps) || rawSteps.length === 0) {
      return { ok: false, error: 'pipeline must have at least one step' };
    }
    const steps: Step[] = [];
    for (let i = 0; i < rawSteps.length; i++) {
      const checked = checkStep(rawSteps[i], i);
      if (!checked.ok) return checked;
      steps.push(checked.step);
    }
    if (!allowExecutable && steps.some(isExecutableStep)) return { ok: false, error: EXECUTABLE_IMPORT_ERROR };
    return { ok: true, template: { ...base, kind: 'pipeline', steps, author } };
  }
  return { ok: false, error: 'kind must be "llm" or "pipeline"' };
}

// ---- hotkey slots ---------------------------------------------------------------------

export const HOTKEY_SLOTS: readonly string[] = ['1', '2', '3', '4', '5', '6', '7', '8', '9'];

/** A slot map: hotkey slot "1" to "9" to template id. Values of a stored map are unchecked. */
export type HotkeyMap = Record<string, unknown>;

/**
 * The default slot assignment: the visible built-ins named in
 * `first` in that order, then the other visible built-ins in catalogue order; slots 1 to 9.
 */
export function defaultTemplateHotkeys(first: unknown = [], hidden: unknown = []): Record<string, string> {
  const hiddenList = asList(hidden);
  const visible = BUILTIN_TEMPLATES.filter((t) => !hiddenList.includes(t.id)).map((t) => t.id);
  const ordered: string[] = [];
  for (const id of asList(first)) {
    if (typeof id === 'string' && visible.includes(id) && !ordered.includes(id)) ordered.push(id);
  }
  for (const id of visible) if (!ordered.includes(id)) ordered.push(id);
  const map: Record<string, string> = {};
  ordered.slice(0, HOTKEY_SLOTS.length).forEach((id, i) => {
    map[HOTKEY_SLOTS[i] as string] = id;
  });
  return map;
}

/** The first slot, in ascending order, that holds the id; null when none does. */
export function hotkeyFor(hotkeys: unknown, id: unknown): string | null {
  const map = asMap(hotkeys);
  for (const slot of HOTKEY_SLOTS) if (Object.hasOwn(map, slot) && map[slot] === id) return slot;
  return null;
}

// ---- pins and hidden templates ----------------------------------------------------------

/** The templates named by the pinned ids, in pin order, and the others in their order. */
export function splitPinned<T extends { id: string }>(templates: readonly T[], pinned: unknown): { pinned: T[]; rest: T[] } {
  const list = (asList(templates) as readonly T[]).filter(isObject);
  const out: T[] = [];
  const taken = new Set<string>();
  for (const id of asList(pinned)) {
    if (typeof id !== 'string' || taken.has(id)) continue;
    const template = list.find((t) => t.id === id);
    if (template) {
      out.push(template);
      taken.add(id);
    }
  }
  return { pinned: out, rest: list.filter((t) => !taken.has(t.id)) };
}

// ---- approvals -------------------------------------------------------------------------------

function primitiveText(value: unknown): string {
  return value === null || (typeof value !== 'object' && typeof value !== 'function') ? String(value) : '';
}

function decimal(n: unknown): string {
  if (typeof n !== 'number' || !Number.isFinite(n)) return primitiveText(n);
  return Number.isSafeInteger(n) || !Number.isInteger(n) ? String(n) : BigInt(n).toString();
}

/** The approval id of a template: its id, "@" and its version in decimal (shout@1). */
export function approvalId(template: { id: string; version: number } | unknown): string {
  const t = isObject(template) ? template : {};
  return `${primitiveText(t.id)}@${decimal(t.version)}`;
}

/** Whether the approved list holds the template's approval id. */
export function isApproved(approved: unknown, template: unknown): boolean {
  return asList(approved).includes(approvalId(template));
}

/** The approved list with the template's approval id added (unchanged when already there). */
export function addApproval(approved: unknown, template: unknown): unknown[] {
  const list = [...asList(approved)];
  const id = approvalId(template);
  return list.includes(id) ? list : [...list, id];
}

/** True for an executable pipeline whose approval id is not in the approved list. */
export function needsApproval(template: unknown, approved: unknown): boolean {
  return isExecutablePipeline(template) && !isApproved(approved, template);
}

// ---- template picker contents ----------------------------------------------------------------

export interface PickerGroup<T> {
  /** "pinned" or a category. */
  key: 'pinned' | Category;
  heading: string;
  templates: T[];
}

/**
 * The picker's groups and flat order for a filter: hidden templates left out, names
 * starting with the filter (any case), pinned first in pin order, then by category.
 */
export function pickerContents<T extends { id: string; name: string; category: string }>(
  templates: readonly T[],
  options: { filter?: string; pinned?: unknown; hidden?: unknown } = {},
): { groups: PickerGroup<T>[]; flat: T[] } {
  const hidden = asList(options.hidden);
  const filter = typeof options.filter === 'string' ? options.filter.toLowerCase() : '';
  const matching = (asList(templates) as readonly T[]).filter(
    (t) => isObject(t) && !hidden.includes(t.id) && (filter === '' || (typeof t.name === 'string' && t.name.toLowerCase().startsWith(filter))),
  );
  const { pinned, rest } = splitPinned(matching, options.pinned);
  const groups: PickerGroup<T>[] = [];
  if (pinned.length > 0) groups.push({ key: 'pinned', heading: 'Pinned', templates: pinned });
  for (const category of CATEGORIES) {
    const members = rest.filter((t) => t.category === category);
    if (members.length > 0) groups.push({ key: category, heading: CATEGORY_LABELS[category], templates: members });
  }
  return { groups, flat: groups.flatMap((g) => g.templates) };
}

/** The highlighted id kept when it is in the flat order, else the first template's id or null. */
export function pickerHighlight(flat: readonly { id: string }[], highlighted: unknown): string | null {
  const rows = (asList(flat) as readonly unknown[]).filter(isObject);
  if (typeof highlighted === 'string' && rows.some((t) => t.id === highlighted)) return highlighted;
  const first = rows[0]?.id;
  return typeof first === 'string' ? first : null;
}

