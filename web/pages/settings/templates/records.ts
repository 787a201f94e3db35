// SPDX-License-Identifier: GPL-3.0-or-later
// What the Templates section and the editor compute from the configuration: names, slugs,
// the editor's form and the template record it stands for, and the section's patches.

import { resolveDefaultTemplateId, type QuilletConfig } from '../../../engine/config';
import {
  BUILTIN_TEMPLATES,
  DEFAULT_ICON,
  INPUT_PLACEHOLDER,
  validateTemplate,
  type Category,
  type CustomTemplate,
  type Step,
  type TemplateResult,
} from '../../../engine/templates';
import { assignHotkey, removeHotkey, toggleInList, uniqueTemplateId } from '../../../engine/template-editing';

export type EditorKind = 'llm' | 'pipeline';
export type StepType = Step['type'];

export interface EditorForm {
  name: string;
  icon: string;
  category: Category;
  kind: EditorKind;
  system: string;
  user: string;
  temperature: number;
  steps: Step[];
}

const DEFAULT_TEMPERATURE = 0.5;
const SLUG_LENGTH = 32;

/** All ids: the built-in catalogue's and the custom templates'. */
export function allIds(customTemplates: readonly CustomTemplate[]): Set<string> {
  return new Set([...BUILTIN_TEMPLATES, ...customTemplates].map((t) => t.id));
}

/** A template's name by id (built-ins first); an id that matches no template stands for itself. */
export function templateName(customTemplates: readonly CustomTemplate[], id: string): string {
  return [...BUILTIN_TEMPLATES, ...customTemplates].find((t) => t.id === id)?.name ?? id;
}

/** `name`, or `name (2)`, `name (3)` … — the first that no custom template has. */
export function uniqueName(name: string, customTemplates: readonly CustomTemplate[]): string {
  const taken = new Set(customTemplates.map((t) => t.name));
  if (!taken.has(name)) return name;
  for (let n = 2; ; n++) {
    const candidate = `${name} (${n})`;
    if (!taken.has(candidate)) return candidate;
  }
}

/** The id a new template's name suggests: lower case, runs of other characters become "-". */
export function slugOf(name: string): string {
  let slug = name
    .toLowerCase()
    .trim()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
  if (slug === '') slug = 'template';
  if (slug.length < 2) slug += '-t';
  return slug.slice(0, SLUG_LENGTH);
}

export function newForm(): EditorForm {
  return {
    name: '',
    icon: DEFAULT_ICON,
    category: 'custom',
    kind: 'llm',
    system: '',
    user: INPUT_PLACEHOLDER,
    temperature: DEFAULT_TEMPERATURE,
    steps: [],
  };
}

export function formOf(template: CustomTemplate): EditorForm {
  const llm = template.kind === 'llm' ? template : null;
  return {
    name: template.name,
    icon: template.icon,
    category: template.category,
    kind: template.kind === 'pipeline' ? 'pipeline' : 'llm',
    system: llm?.system ?? '',
    user: llm?.user ?? INPUT_PLACEHOLDER,
    temperature: llm?.params?.temperature ?? DEFAULT_TEMPERATURE,
    steps: template.kind === 'pipeline' ? template.steps.map((step) => ({ ...step })) : [],
  };
}

export function newStep(type: StepType): Step {
  switch (type) {
    case 'llm':
      return { type: 'llm', system: '', user: INPUT_PLACEHOLDER, params: { temperature: DEFAULT_TEMPERATURE } };
    case 'command':
      return { type: 'command', command: '' };
    case 'assist':
      return { type: 'assist', goal: '' };
  }
}

/** The model-rewrite step a simple template becomes when it is turned into a pipeline. */
export function stepFromSimpleForm(form: EditorForm): Step {
  return { type: 'llm', system: form.system, user: form.user, params: { temperature: form.temperature } };
}

/**
 * The record the form stands for. `editing` is the stored template being edited (its id is
 * kept and its version raised), or null for a new one, whose id comes from its name.
 */
export function workingTemplate(
  form: EditorForm,
  editing: CustomTemplate | null,
  customTemplates: readonly CustomTemplate[],
): Record<string, unknown> {
  const storedVersion = editing && Number.isInteger(editing.version) ? editing.version : 0;
  const base = {
    id: editing ? editing.id : uniqueTemplateId(slugOf(form.name), allIds(customTemplates)),
    version: editing ? storedVersion + 1 : 1,
    name: form.name.trim(),
    icon: form.icon.trim() || DEFAULT_ICON,
    category: form.category,
  };
  if (form.kind === 'pipeline') return { ...base, kind: 'pipeline', steps: form.steps, author: 'you' };
  return {
    ...base,
    kind: 'llm',
    system: form.system,
    user: form.user,
    params: { temperature: form.temperature },
    author: 'you',
  };
}

export function validateWorking(working: Record<string, unknown>): TemplateResult {
  return validateTemplate(working, { allowExecutable: true });
}

/** The list with `saved` in place of the template it edits, or appended when it is new. */
export function savedList(
  customTemplates: readonly CustomTemplate[],
  saved: CustomTemplate,
  editingId: string | null,
): CustomTemplate[] {
  if (editingId === null) return [...customTemplates, saved];
  return customTemplates.map((t) => (t.id === editingId ? saved : t));
}

// ---- the section's changes -------------------------------------------------------------

type Patch = Partial<QuilletConfig>;

/** Giving `slot` to `id` ("" takes every slot from it); `stoleFrom` names the slot's previous holder. */
export function shortcutPatch(config: QuilletConfig, id: string, slot: string): { patch: Patch; stoleFrom: string | null } {
  if (slot === '') return { patch: { templateHotkeys: removeHotkey(config.templateHotkeys, id) }, stoleFrom: null };
  const { hotkeys, stoleFrom } = assignHotkey(config.templateHotkeys, slot, id);
  return { patch: { templateHotkeys: hotkeys }, stoleFrom };
}

export function pinPatch(config: QuilletConfig, id: string): Patch {
  return { pinnedTemplates: toggleInList(config.pinnedTemplates, id) };
}

/** Hiding frees the template's slots; the default moves off a hidden template. */
export function hidePatch(config: QuilletConfig, id: string): Patch {
  const hiddenTemplates = toggleInList(config.hiddenTemplates, id);
  const patch: Patch = {
    hiddenTemplates,
    defaultTemplateId: resolveDefaultTemplateId(hiddenTemplates, config.defaultTemplateId),
  };
  if (!config.hiddenTemplates.includes(id)) patch.templateHotkeys = removeHotkey(config.templateHotkeys, id);
  return patch;
}

/**
 * Deleting a custom template. Its pins, hidden mark, slots and approvals go with it: a later
 * template may get the same id, and must not start out hidden, pinned or already approved to
 * run commands.
 */
export function deletePatch(config: QuilletConfig, id: string): Patch {
  const patch: Patch = {
    customTemplates: config.customTemplates.filter((t) => t.id !== id),
    pinnedTemplates: config.pinnedTemplates.filter((x) => x !== id),
    hiddenTemplates: config.hiddenTemplates.filter((x) => x !== id),
    templateHotkeys: removeHotkey(config.templateHotkeys, id),
    approvedPipelines: config.approvedPipelines.filter((approval) => !approval.startsWith(`${id}@`)),
  };
  if (config.defaultTemplateId === id) patch.defaultTemplateId = 'fix';
  return patch;
}

/** A copy of `template` under a free id and name, validated as the editor would. */
export function duplicateOf(template: CustomTemplate, customTemplates: readonly CustomTemplate[]): TemplateResult {
  const copy = {
    ...template,
    id: uniqueTemplateId(template.id, allIds(customTemplates)),
    name: uniqueName(template.name, customTemplates),
    author: 'you',
  };
  return validateTemplate(copy, { allowExecutable: true });
}

/** An imported template under a free id and name when either is taken; validated again. */
export function importedAs(template: CustomTemplate, customTemplates: readonly CustomTemplate[]): TemplateResult {
  const ids = allIds(customTemplates);
  const clash = ids.has(template.id) || customTemplates.some((t) => t.name === template.name);
  const record = clash
    ? { ...template, id: uniqueTemplateId(template.id, ids), name: uniqueName(template.name, customTemplates) }
    : template;
  return validateTemplate(record, { allowExecutable: false });
}
