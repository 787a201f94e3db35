// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { defaultConfig, type QuilletConfig } from '../../../engine/config';
import type { CustomTemplate, LlmTemplate } from '../../../engine/templates';
import {
  deletePatch,
  duplicateOf,
  formOf,
  hidePatch,
  importedAs,
  newForm,
  shortcutPatch,
  slugOf,
  uniqueName,
  validateWorking,
  workingTemplate,
} from './records';

function llm(id: string, name: string, extra: Partial<LlmTemplate> = {}): LlmTemplate {
  return { id, version: 1, name, icon: '✨', category: 'custom', kind: 'llm', system: 'Rewrite it.', user: '{{input}}', author: 'you', ...extra };
}

function config(patch: Partial<QuilletConfig> = {}): QuilletConfig {
  return { ...defaultConfig(), ...patch };
}

describe('slugs and unique names', () => {
  it.each([
    ['My Fixer!', 'my-fixer'],
    ['  --Hello,  World--  ', 'hello-world'],
    ['Привет мир', 'template'],
    ['', 'template'],
    ['a', 'a-t'],
    ['x'.repeat(40), 'x'.repeat(32)],
    ['Ünïcode Tone', 'n-code-tone'],
  ])('%j slugs to %j', (name, slug) => {
    expect(slugOf(name)).toBe(slug);
  });

  it('numbers a taken name from 2 upwards, and a numbered name gets its own number', () => {
    const list = [llm('my-fixer', 'My Fixer'), llm('my-fixer-2', 'My Fixer (2)')];
    expect(uniqueName('Other', list)).toBe('Other');
    expect(uniqueName('My Fixer', list)).toBe('My Fixer (3)');
    expect(uniqueName('My Fixer (2)', list)).toBe('My Fixer (2) (2)');
  });
});

describe('the working template', () => {
  const custom = [llm('my-fixer', 'My Fixer')];

  it.each([
    ['My Fixer!', 'my-fixer-2'],
    ['Тон', 'template'],
    ['a', 'a-t'],
    ['Fix', 'fix-2'],
  ])('a new template named %j gets the id %j', (name, id) => {
    const working = workingTemplate({ ...newForm(), name, system: 'Do it.' }, null, custom);
    expect(working.id).toBe(id);
    expect(working.version).toBe(1);
    expect(validateWorking(working).ok).toBe(true);
  });

  it('editing keeps the id whatever the name, and raises the stored version', () => {
    const stored = llm('my-fixer', 'My Fixer', { version: 4 });
    const working = workingTemplate({ ...formOf(stored), name: 'Renamed' }, stored, custom);
    expect(working).toMatchObject({ id: 'my-fixer', version: 5, name: 'Renamed' });
    const noVersion = { ...stored, version: undefined } as unknown as CustomTemplate;
    expect(workingTemplate(formOf(noVersion), noVersion, custom).version).toBe(1);
  });

  it('takes only the fields of the current kind, with a blank icon read as the default', () => {
    const form = { ...newForm(), name: 'P', icon: '  ', system: 'kept in the form', kind: 'pipeline' as const, steps: [{ type: 'command' as const, command: ' tr a-z A-Z ' }] };
    const result = validateWorking(workingTemplate(form, null, []));
    expect(result).toEqual({
      ok: true,
      template: { id: 'p-t', version: 1, name: 'P', icon: '✨', category: 'custom', kind: 'pipeline', steps: [{ type: 'command', command: 'tr a-z A-Z' }], author: 'you' },
    });
  });

  it.each([
    [{ name: '' }, 'name is required'],
    [{ name: 'X', system: '  ' }, 'system prompt is required'],
    [{ name: 'X', system: 'S', user: 'no placeholder' }, 'user prompt must contain {{input}}'],
    [{ name: 'X', icon: 'lucide:no-such-icon', system: 'S' }, 'unknown icon "lucide:no-such-icon"'],
    [{ name: 'X', kind: 'pipeline', steps: [] }, 'pipeline must have at least one step'],
    [{ name: 'X', kind: 'pipeline', steps: [{ type: 'llm', system: 'S', user: '{{input}}' }, { type: 'command', command: ' ' }] }, 'step 2 (command): command is required'],
    [{ name: 'X', kind: 'pipeline', steps: [{ type: 'assist', goal: '' }] }, 'step 1 (assist): goal is required'],
  ])('an invalid form %j reports %j', (patch, error) => {
    const result = validateWorking(workingTemplate({ ...newForm(), ...patch } as ReturnType<typeof newForm>, null, []));
    expect(result).toEqual({ ok: false, error });
  });
});

describe('section patches', () => {
  it('gives a slot to a template, taking it from its holder and freeing the template\'s old slot', () => {
    const { patch, stoleFrom } = shortcutPatch(config(), 'concise', '3');
    expect(stoleFrom).toBe('devspeak');
    expect(patch.templateHotkeys).toMatchObject({ '3': 'concise' });
    expect(Object.values(patch.templateHotkeys ?? {})).not.toContain('devspeak');
    expect(Object.keys(patch.templateHotkeys ?? {})).not.toContain('5');
  });

  it('"—" removes the template from every slot', () => {
    const { patch, stoleFrom } = shortcutPatch(config({ templateHotkeys: { '1': 'fix', '4': 'fix', '2': 'formal' } }), 'fix', '');
    expect(stoleFrom).toBeNull();
    expect(patch.templateHotkeys).toEqual({ '2': 'formal' });
  });

  it('hiding the default Fix makes Formal the default and frees Fix\'s slot; showing it again keeps Formal', () => {
    const hidden = hidePatch(config(), 'fix');
    expect(hidden).toMatchObject({ hiddenTemplates: ['fix'], defaultTemplateId: 'formal' });
    expect(Object.values(hidden.templateHotkeys ?? {})).not.toContain('fix');
    const shown = hidePatch(config({ ...hidden }), 'fix');
    expect(shown).toEqual({ hiddenTemplates: [], defaultTemplateId: 'formal' });
  });

  it('hiding a default custom template moves the default to the first visible built-in', () => {
    const patch = hidePatch(config({ customTemplates: [llm('mine', 'Mine')], defaultTemplateId: 'mine', hiddenTemplates: ['fix'] }), 'mine');
    expect(patch.defaultTemplateId).toBe('formal');
  });

  it('deleting the default makes Fix the default and drops the id\'s pins, hidden mark, slots and approvals', () => {
    const pipeline: CustomTemplate = { id: 'up', version: 2, name: 'Up', icon: '✨', category: 'custom', kind: 'pipeline', steps: [{ type: 'command', command: 'tr a-z A-Z' }], author: 'you' };
    const before = config({
      customTemplates: [pipeline, llm('other', 'Other')],
      defaultTemplateId: 'up',
      pinnedTemplates: ['up', 'fix'],
      hiddenTemplates: ['up'],
      templateHotkeys: { '1': 'fix', '3': 'up' },
      approvedPipelines: ['up@2', 'shout@1', 'upper@1'],
    });
    expect(deletePatch(before, 'up')).toEqual({
      customTemplates: [llm('other', 'Other')],
      defaultTemplateId: 'fix',
      pinnedTemplates: ['fix'],
      hiddenTemplates: [],
      templateHotkeys: { '1': 'fix' },
      approvedPipelines: ['shout@1', 'upper@1'],
    });
    expect(deletePatch(before, 'other')).not.toHaveProperty('defaultTemplateId');
  });

  it('duplicating twice numbers the copies; a copy of a copy adds its own number', () => {
    let list: CustomTemplate[] = [llm('my-fixer', 'My Fixer', { version: 3, author: 'Ann' })];
    for (let i = 0; i < 2; i++) {
      const result = duplicateOf(list[0] as CustomTemplate, list);
      if (!result.ok) throw new Error(result.error);
      list = [...list, result.template];
    }
    expect(list.map((t) => [t.id, t.name, t.version, t.author])).toEqual([
      ['my-fixer', 'My Fixer', 3, 'Ann'],
      ['my-fixer-2', 'My Fixer (2)', 3, 'you'],
      ['my-fixer-3', 'My Fixer (3)', 3, 'you'],
    ]);
    const again = duplicateOf(list[1] as CustomTemplate, list);
    expect(again.ok && [again.template.id, again.template.name]).toEqual(['my-fixer-4', 'My Fixer (2) (2)']);
  });

  it('an import whose id or name is taken comes in under a free id and name', () => {
    const list = [llm('tone', 'Tone')];
    const sameId = importedAs(llm('tone', 'Something else'), list);
    expect(sameId.ok && [sameId.template.id, sameId.template.name]).toEqual(['tone-2', 'Something else']);
    const sameName = importedAs(llm('fresh', 'Tone'), list);
    expect(sameName.ok && [sameName.template.id, sameName.template.name]).toEqual(['fresh', 'Tone (2)']);
    const clean = importedAs(llm('fresh', 'Fresh'), list);
    expect(clean.ok && clean.template).toEqual(llm('fresh', 'Fresh'));
  });
});
