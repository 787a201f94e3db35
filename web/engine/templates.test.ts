// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import {
  BUILTIN_TEMPLATES,
  EXECUTABLE_IMPORT_ERROR,
  addApproval,
  approvalId,
  checkPrompt,
  checkStep,
  defaultTemplateHotkeys,
  hotkeyFor,
  isApproved,
  needsApproval,
  pickerContents,
  pickerHighlight,
  splitPinned,
  validateTemplate,
  type Template,
} from './templates';
import { assignHotkey, exportTemplate, importTemplate, removeHotkey, toggleInList, uniqueTemplateId } from './template-editing';

const llm = (over: Record<string, unknown> = {}) => ({
  id: 'tone',
  name: 'Tone',
  category: 'custom',
  system: 'Be nice.',
  ...over,
});

describe('built-in catalogue', () => {
  it('holds the twelve templates in catalogue order', () => {
    expect(BUILTIN_TEMPLATES.map((t) => [t.id, t.name, t.icon, t.category, t.kind])).toEqual([
      ['fix', 'Fix', 'lucide:pen-line', 'fix', 'llm'],
      ['formal', 'Formal', 'lucide:briefcase', 'professional', 'llm'],
      ['devspeak', 'Dev-speak', 'lucide:code-xml', 'professional', 'llm'],
      ['diplomatic', 'Diplomatic', 'lucide:handshake', 'professional', 'llm'],
      ['concise', 'Concise', 'lucide:scissors', 'rework', 'llm'],
      ['expand', 'Expand', 'lucide:sprout', 'rework', 'llm'],
      ['translate', 'Translate', 'lucide:languages', 'rework', 'llm'],
      ['kawaii', 'Kawaii', 'lucide:heart', 'fun', 'llm'],
      ['ancient', 'Ancient tone', 'lucide:scroll-text', 'fun', 'llm'],
      ['corporate', 'Corporate jargon', 'lucide:trending-up', 'fun', 'llm'],
      ['emojicrypt', 'Emojicrypt', 'lucide:flask-conical', 'fun', 'codec'],
      ['shout', 'SHOUT', 'lucide:megaphone', 'fun', 'pipeline'],
    ]);
  });

  it('gives every template version 1 and author built-in, every llm template {{input}} and its temperature', () => {
    const temps: Record<string, number> = {
      fix: 0.3, formal: 0.4, devspeak: 0.3, diplomatic: 0.5, concise: 0.3, expand: 0.6,
      translate: 0.3, kawaii: 0.9, ancient: 0.7, corporate: 0.8,
    };
    for (const t of BUILTIN_TEMPLATES) {
      expect(t.version).toBe(1);
      expect(t.author).toBe('built-in');
      if (t.kind === 'llm') {
        expect(t.user).toBe('{{input}}');
        expect(t.params).toEqual({ temperature: temps[t.id] });
      } else {
        expect(t).not.toHaveProperty('params');
      }
    }
  });

  it('keeps the prompts verbatim', () => {
    const sys = (id: string) => (BUILTIN_TEMPLATES.find((t) => t.id === id) as { system: string }).system;
    expect(sys('fix')).toBe(
      "You are a text-correction engine. Rewrite the user's text so it reads naturally and is grammatically correct. Preserve the meaning, tone, formatting, and language of the original. Fix grammar, spelling, punctuation, and awkward phrasing only — never add or remove content.",
    );
    expect(sys('kawaii')).toContain('(๑˃ᴗ˂)ﻭ');
    expect(sys('ancient')).toContain('文言文 (Classical Chinese)');
    expect(sys('corporate')).toBe(
      "Rewrite the user's text as satirical corporate buzzword-speak: synergies, alignment, circling back, leveraging, stakeholders, moving the needle. The original meaning must remain recoverable. Keep the same language as the input.",
    );
  });

  it('lists fields in the record order', () => {
    expect(Object.keys(BUILTIN_TEMPLATES[0] as object)).toEqual(['id', 'version', 'name', 'icon', 'category', 'kind', 'system', 'user', 'author', 'params']);
    expect(BUILTIN_TEMPLATES[10]).toEqual({ id: 'emojicrypt', version: 1, name: 'Emojicrypt', icon: 'lucide:flask-conical', category: 'fun', kind: 'codec', codec: 'emojicrypt', author: 'built-in' });
    expect(BUILTIN_TEMPLATES[11]).toEqual({
      id: 'shout', version: 1, name: 'SHOUT', icon: 'lucide:megaphone', category: 'fun', kind: 'pipeline',
      steps: [{ type: 'command', command: "tr '[:lower:]' '[:upper:]'" }], author: 'built-in',
    });
  });
});

describe('validateTemplate', () => {
  const idError = 'id must be 2-32 lowercase letters, digits, or hyphens';
  it.each([
    ['a list', [], 'template must be an object'],
    ['null', null, 'template must be an object'],
    ['a string', '{}', 'template must be an object'],
    ['a one-letter id', llm({ id: 'a' }), idError],
    ['an id with an underscore', llm({ id: 'my_tone' }), idError],
    ['a 33-character id', llm({ id: 'a'.repeat(33) }), idError],
    ['an id with upper case', llm({ id: 'Tone' }), idError],
    ['an id with a trailing newline', llm({ id: 'tone\n' }), idError],
    ['a numeric id', llm({ id: 42 }), idError],
    ['a built-in id', llm({ id: 'fix' }), '"fix" is already used by a built-in template'],
    ['a blank name', llm({ name: '   ' }), 'name is required'],
    ['a numeric name', llm({ name: 5 }), 'name is required'],
    ['an unknown category', llm({ category: 'Fun' }), 'category must be one of fix, professional, rework, fun, custom'],
    ['an unknown lucide icon', llm({ icon: 'lucide:no-such-icon' }), 'unknown icon "lucide:no-such-icon"'],
    ['a bare lucide prefix', llm({ icon: 'lucide:' }), 'unknown icon "lucide:"'],
    ['kind codec', llm({ kind: 'codec', codec: 'emojicrypt' }), 'kind must be "llm" or "pipeline"'],
    ['kind 7', llm({ kind: 7 }), 'kind must be "llm" or "pipeline"'],
    ['no system prompt', llm({ system: undefined }), 'system prompt is required'],
    ['a blank system prompt', llm({ system: ' \n ' }), 'system prompt is required'],
    ['a spaced placeholder', llm({ user: 'Text: {{ input }}' }), 'user prompt must contain {{input}}'],
    ['params null', llm({ params: null }), 'params must be an object'],
    ['params a list', llm({ params: [] }), 'params must be an object'],
    ['temperature 1.01', llm({ params: { temperature: 1.01 } }), 'temperature must be a number between 0 and 1'],
    ['temperature -0.1', llm({ params: { temperature: -0.1 } }), 'temperature must be a number between 0 and 1'],
    ['temperature "0.5"', llm({ params: { temperature: '0.5' } }), 'temperature must be a number between 0 and 1'],
    ['temperature NaN', llm({ params: { temperature: NaN } }), 'temperature must be a number between 0 and 1'],
    ['a pipeline without steps', llm({ kind: 'pipeline', steps: [] }), 'pipeline must have at least one step'],
    ['a pipeline with steps not a list', llm({ kind: 'pipeline', steps: { 0: {} } }), 'pipeline must have at least one step'],
    [
      'a pipeline whose second step is shell',
      llm({ kind: 'pipeline', steps: [{ type: 'command', command: 'cat' }, { type: 'shell', command: 'ls' }] }),
      'step 2 has an unknown type — expected "llm", "command", or "assist"',
    ],
  ])('refuses %s', (_label, value, error) => {
    expect(validateTemplate(value)).toEqual({ ok: false, error });
  });

  it('runs the checks in order: id before name before category before icon before kind', () => {
    expect(validateTemplate({ id: 'x', name: '', category: 'no', icon: 'lucide:nope', kind: 'codec' })).toEqual({ ok: false, error: idError });
    expect(validateTemplate({ id: 'xy', name: '', category: 'no', icon: 'lucide:nope', kind: 'codec' })).toEqual({ ok: false, error: 'name is required' });
    expect(validateTemplate({ id: 'xy', name: 'N', category: 'no', icon: 'lucide:nope' })).toMatchObject({ error: /^category/ });
    expect(validateTemplate({ id: 'xy', name: 'N', category: 'fun', icon: 'lucide:nope', kind: 'codec' })).toMatchObject({ error: /^unknown icon/ });
  });

  it('normalises an llm record and drops other fields', () => {
    const result = validateTemplate({
      extra: 1, params: { temperature: 1, top_p: 0.3 }, author: '  Ann ', system: '  Be nice.  ', user: '  {{input}} please ',
      kind: null, icon: '  lucide:heart ', version: 3, category: 'fun', name: '  Tone  ', id: 'tone',
    });
    expect(result).toEqual({
      ok: true,
      template: { id: 'tone', version: 3, name: 'Tone', icon: 'lucide:heart', category: 'fun', kind: 'llm', system: 'Be nice.', user: '  {{input}} please ', author: '  Ann ', params: { temperature: 1 } },
    });
    if (result.ok) expect(Object.keys(result.template)).toEqual(['id', 'version', 'name', 'icon', 'category', 'kind', 'system', 'user', 'author', 'params']);
  });

  it.each([
    ['version 2.5', { version: 2.5 }, { version: 1 }],
    ['version 0', { version: 0 }, { version: 1 }],
    ['version "2"', { version: '2' }, { version: 1 }],
    ['version 7', { version: 7 }, { version: 7 }],
    ['an icon of blanks', { icon: '   ' }, { icon: '✨' }],
    ['no icon', {}, { icon: '✨' }],
    ['an emoji icon', { icon: ' 🦊 ' }, { icon: '🦊' }],
    ['a lucide alias', { icon: 'lucide:edit-3' }, { icon: 'lucide:edit-3' }],
    ['a blank author', { author: '  ' }, { author: 'you' }],
    ['a blank user prompt', { user: '   ' }, { user: '{{input}}' }],
    ['a numeric user prompt', { user: 3 }, { user: '{{input}}' }],
    ['an empty params object', { params: {} }, {}],
    ['temperature 0', { params: { temperature: 0 } }, { params: { temperature: 0 } }],
  ])('accepts %s', (_label, over, expected) => {
    const result = validateTemplate(llm(over));
    expect(result.ok).toBe(true);
    if (result.ok) {
      expect(result.template).toMatchObject(expected);
      if (!('params' in expected)) expect(result.template).not.toHaveProperty('params');
    }
  });

  it('reads a record without kind but with a system prompt as llm', () => {
    expect(validateTemplate(llm())).toMatchObject({ ok: true, template: { kind: 'llm', user: '{{input}}', author: 'you', version: 1 } });
  });

  it('normalises a pipeline and refuses executable steps only when asked to', () => {
    const record = {
      id: 'loud', name: 'Loud', category: 'fun', kind: 'pipeline', system: 'dropped',
      steps: [
        { type: 'llm', system: ' Sys ', user: 'x {{input}}', params: { temperature: 0.2, other: 1 }, extra: true },
        { type: 'command', command: '  tr a-z A-Z  ' },
        { type: 'assist', goal: ' count words ' },
      ],
    };
    const expected = {
      id: 'loud', version: 1, name: 'Loud', icon: '✨', category: 'fun', kind: 'pipeline',
      steps: [
        { type: 'llm', system: 'Sys', user: 'x {{input}}', params: { temperature: 0.2 } },
        { type: 'command', command: 'tr a-z A-Z' },
        { type: 'assist', goal: 'count words' },
      ],
      author: 'you',
    };
    expect(validateTemplate(record)).toEqual({ ok: true, template: expected });
    expect(validateTemplate(record, { allowExecutable: true })).toEqual({ ok: true, template: expected });
    expect(validateTemplate(record, { allowExecutable: false })).toEqual({ ok: false, error: EXECUTABLE_IMPORT_ERROR });
    expect(EXECUTABLE_IMPORT_ERROR).toContain('your computer');
    const llmOnly = { ...record, steps: [record.steps[0]] };
    expect(validateTemplate(llmOnly, { allowExecutable: false }).ok).toBe(true);
  });

  it('reports step errors before the executable refusal', () => {
    const record = { id: 'loud', name: 'Loud', category: 'fun', kind: 'pipeline', steps: [{ type: 'command', command: 'ls' }, 5] };
    expect(validateTemplate(record, { allowExecutable: false })).toEqual({ ok: false, error: 'step 2 must be an object' });
  });
});

describe('checkStep and checkPrompt', () => {
  it.each([
    [null, 0, 'step 1 must be an object'],
    [[], 2, 'step 3 must be an object'],
    [{ type: 'llm', system: '' }, 0, 'step 1 (llm): system prompt is required'],
    [{ type: 'llm', system: 's', user: 'no placeholder' }, 1, 'step 2 (llm): user prompt must contain {{input}}'],
    [{ type: 'llm', system: 's', params: 'hot' }, 0, 'step 1 (llm): params must be an object'],
    [{ type: 'command', command: '   ' }, 0, 'step 1 (command): command is required'],
    [{ type: 'command' }, 0, 'step 1 (command): command is required'],
    [{ type: 'assist', goal: 7 }, 4, 'step 5 (assist): goal is required'],
    [{ command: 'ls' }, 0, 'step 1 has an unknown type — expected "llm", "command", or "assist"'],
  ])('checkStep(%j, %i) fails', (value, index, error) => {
    expect(checkStep(value, index)).toEqual({ ok: false, error });
  });

  it('checkPrompt normalises', () => {
    expect(checkPrompt({ system: ' a ', user: '' })).toEqual({ ok: true, system: 'a', user: '{{input}}' });
    expect(checkPrompt({ system: 'a', params: { temperature: 0.5 } })).toEqual({ ok: true, system: 'a', user: '{{input}}', params: { temperature: 0.5 } });
    expect(checkPrompt('nope')).toEqual({ ok: false, error: 'system prompt is required' });
  });
});

describe('import and export', () => {
  it('reports unparsable text as not valid JSON', () => {
    expect(importTemplate('{ nope')).toEqual({ ok: false, error: 'not valid JSON' });
    expect(importTemplate('')).toEqual({ ok: false, error: 'not valid JSON' });
    expect(importTemplate(42)).toEqual({ ok: false, error: 'not valid JSON' });
  });
  it('validates without executable steps', () => {
    const pipe = { id: 'p1', name: 'P', category: 'fun', kind: 'pipeline', steps: [{ type: 'command', command: 'cat' }] };
    expect(importTemplate(JSON.stringify(pipe))).toEqual({ ok: false, error: EXECUTABLE_IMPORT_ERROR });
    expect(validateTemplate(pipe).ok).toBe(true);
    expect(importTemplate('[]')).toEqual({ ok: false, error: 'template must be an object' });
  });
  it('round-trips a validated record through export and import', () => {
    const result = validateTemplate(llm({ params: { temperature: 0.25 } }));
    if (!result.ok) throw new Error(result.error);
    const text = exportTemplate(result.template);
    expect(text).toBe(JSON.stringify(result.template, null, 2));
    expect(importTemplate(text)).toEqual(result);
  });
});

describe('uniqueTemplateId', () => {
  const id32 = 'abcdefghij-klmnopqrst-uvwxyz0123'; // 32 characters, no "-digits" ending
  const takenWith = (n: number) => new Set([id32, ...Array.from({ length: n - 1 }, (_, i) => `other-${i}`)]);
  it.each([
    ['a free id', 'tone', new Set(['fix']), 'tone'],
    ['tone with tone taken', 'tone', new Set(['tone']), 'tone-2'],
    ['tone-3 with tone-3 and tone-2 taken', 'tone-3', new Set(['tone-3', 'tone-2']), 'tone-4'],
    ['a taken list given as an array', 'tone', ['tone', 'tone-2'], 'tone-3'],
    ['an id that is only digits after a hyphen', '-12', new Set(['-12']), 'id-2'],
    ['an id of hyphens', '---', new Set(['---']), 'id-2'],
    ['a 32-character id, 1 taken', id32, takenWith(1), `${id32.slice(0, 30)}-2`],
    ['a 32-character id, 7 taken', id32, takenWith(7), `${id32.slice(0, 30)}-2`],
    ['a 32-character id, 8 taken', id32, takenWith(8), `${id32.slice(0, 29)}-2`],
    ['a 32-character id, 97 taken', id32, takenWith(97), `${id32.slice(0, 29)}-2`],
    ['a cut that ends in hyphens', 'abcdefghijklmnopqrstuvwxyz123---x', new Set(['abcdefghijklmnopqrstuvwxyz123---x']), 'abcdefghijklmnopqrstuvwxyz123-2'],
  ])('%s', (_label, id, taken, expected) => {
    const result = uniqueTemplateId(id, taken);
    expect(result).toBe(expected);
    expect(result.length).toBeLessThanOrEqual(32);
  });

  it('always finds a free id of at most 32 characters', () => {
    const base = 'x'.repeat(32);
    const taken = new Set<string>([base]);
    for (let i = 0; i < 300; i++) {
      const next = uniqueTemplateId(base, taken);
      expect(taken.has(next)).toBe(false);
      expect(next.length).toBeLessThanOrEqual(32);
      taken.add(next);
    }
  });
});

describe('hotkey slots', () => {
  const defaults = defaultTemplateHotkeys();
  it('derives the default map', () => {
    expect(defaults).toEqual({ 1: 'fix', 2: 'formal', 3: 'devspeak', 4: 'diplomatic', 5: 'concise', 6: 'expand', 7: 'translate', 8: 'kawaii', 9: 'ancient' });
    expect(defaultTemplateHotkeys(['translate', 'kawaii'])).toEqual({ 1: 'translate', 2: 'kawaii', 3: 'fix', 4: 'formal', 5: 'devspeak', 6: 'diplomatic', 7: 'concise', 8: 'expand', 9: 'ancient' });
    expect(defaultTemplateHotkeys(['shout', 'my-custom', 'shout'], ['fix'])).toEqual({ 1: 'shout', 2: 'formal', 3: 'devspeak', 4: 'diplomatic', 5: 'concise', 6: 'expand', 7: 'translate', 8: 'kawaii', 9: 'ancient' });
    expect(defaultTemplateHotkeys([], BUILTIN_TEMPLATES.map((t) => t.id).filter((id) => id !== 'shout'))).toEqual({ 1: 'shout' });
    expect(defaultTemplateHotkeys(['fix'], ['fix'])).toMatchObject({ 1: 'formal' });
  });
  it('finds, assigns and removes slots', () => {
    expect(hotkeyFor(defaults, 'concise')).toBe('5');
    expect(hotkeyFor(defaults, 'shout')).toBeNull();
    expect(hotkeyFor({ 9: 'x', 3: 'x' }, 'x')).toBe('3');
    const { hotkeys, stoleFrom } = assignHotkey(defaults, '2', 'concise');
    expect(stoleFrom).toBe('formal');
    expect(hotkeys).toEqual({ 1: 'fix', 2: 'concise', 3: 'devspeak', 4: 'diplomatic', 6: 'expand', 7: 'translate', 8: 'kawaii', 9: 'ancient' });
    expect(hotkeyFor(hotkeys, 'formal')).toBeNull();
    expect(defaults[2]).toBe('formal'); // not mutated
    expect(assignHotkey(defaults, '1', 'fix')).toEqual({ hotkeys: defaults, stoleFrom: null });
    expect(assignHotkey({}, '4', 'x')).toEqual({ hotkeys: { 4: 'x' }, stoleFrom: null });
    expect(assignHotkey({ 1: 'x', 2: 'x', 3: 'y' }, '3', 'x')).toEqual({ hotkeys: { 3: 'x' }, stoleFrom: 'y' });
    expect(removeHotkey({ 1: 'x', 2: 'y', 5: 'x' }, 'x')).toEqual({ 2: 'y' });
  });
});

describe('pins, hidden templates and approvals', () => {
  it('toggles ids in lists', () => {
    expect(toggleInList(['a', 'b'], 'a')).toEqual(['b']);
    expect(toggleInList(['a', 'b'], 'c')).toEqual(['a', 'b', 'c']);
    expect(toggleInList('junk', 'c')).toEqual(['c']);
  });
  it('splits pinned templates out in pin order', () => {
    const list = BUILTIN_TEMPLATES.slice(0, 4);
    const { pinned, rest } = splitPinned(list, ['diplomatic', 'gone', 'fix', 'fix']);
    expect(pinned.map((t) => t.id)).toEqual(['diplomatic', 'fix']);
    expect(rest.map((t) => t.id)).toEqual(['formal', 'devspeak']);
  });
  it('builds approval ids and decides on consent', () => {
    const shout = BUILTIN_TEMPLATES[11] as Template;
    expect(approvalId(shout)).toBe('shout@1');
    expect(approvalId({ id: 'x', version: 12 })).toBe('x@12');
    expect(needsApproval(shout, [])).toBe(true);
    expect(needsApproval(shout, ['shout@1'])).toBe(false);
    expect(needsApproval(shout, ['shout@2'])).toBe(true);
    expect(needsApproval(BUILTIN_TEMPLATES[0], [])).toBe(false);
    expect(needsApproval({ id: 'p', version: 1, kind: 'pipeline', steps: [{ type: 'llm', system: 's', user: '{{input}}' }] }, [])).toBe(false);
    expect(needsApproval({ id: 'p', version: 2, kind: 'pipeline', steps: [{ type: 'assist', goal: 'g' }] }, ['p@1'])).toBe(true);
    expect(isApproved(['shout@1'], shout)).toBe(true);
    expect(addApproval(['a@1'], shout)).toEqual(['a@1', 'shout@1']);
    expect(addApproval(['shout@1'], shout)).toEqual(['shout@1']);
  });
});

describe('picker contents', () => {
  const custom = { id: 'mine', version: 1, name: 'Cozy', icon: '✨', category: 'custom' as const, kind: 'llm' as const, system: 's', user: '{{input}}', author: 'you' };
  const all = [...BUILTIN_TEMPLATES, custom];
  it('groups by category in order', () => {
    const { groups, flat } = pickerContents(all);
    expect(groups.map((g) => g.heading)).toEqual(['Fix', 'Professional', 'Rework', 'Fun', 'Custom']);
    expect(flat.map((t) => t.id)).toEqual([...BUILTIN_TEMPLATES.map((t) => t.id), 'mine']);
  });
  it('filters by name prefix in any case', () => {
    expect(pickerContents(all, { filter: 'co' }).flat.map((t) => t.name)).toEqual(['Concise', 'Corporate jargon', 'Cozy']);
    expect(pickerContents(all, { filter: 'CO' }).flat.map((t) => t.name)).toEqual(['Concise', 'Corporate jargon', 'Cozy']);
    expect(pickerContents(all, { filter: 'zzz' })).toEqual({ groups: [], flat: [] });
  });
  it('lists pinned templates once, first, and leaves hidden ones out', () => {
    const { groups } = pickerContents(all, { pinned: ['kawaii', 'mine', 'fix'], hidden: ['fix'] });
    expect(groups[0]).toMatchObject({ key: 'pinned', heading: 'Pinned' });
    expect(groups[0]?.templates.map((t) => t.id)).toEqual(['kawaii', 'mine']);
    expect(groups.map((g) => g.key)).toEqual(['pinned', 'professional', 'rework', 'fun']);
    expect(groups.flatMap((g) => g.templates).filter((t) => t.id === 'kawaii')).toHaveLength(1);
  });
  it('moves the highlight to the first row when it is not listed', () => {
    const { flat } = pickerContents(all, { filter: 'co' });
    expect(pickerHighlight(flat, 'corporate')).toBe('corporate');
    expect(pickerHighlight(flat, 'fix')).toBe('concise');
    expect(pickerHighlight([], 'fix')).toBeNull();
  });
});
