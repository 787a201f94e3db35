// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's state without a page: form changes, resets, saving, and which live-test runs
// may still change it.
import { describe, expect, it } from 'vitest';
import { defaultConfig, type QuilletConfig } from '../../../engine/config';
import type { PipelineEvent } from '../../../engine/pipeline/run-pipeline';
import type { TransformEvent } from '../../../engine/transform/run-model';
import type { CustomTemplate } from '../../../engine/templates';
import { TemplateEditorState } from './editor.svelte';
import type { TemplatesPlatform } from './platform';

/** An event stream the test feeds by hand. */
class Feed<T> implements AsyncIterable<T> {
  private queue: T[] = [];
  private ended = false;
  private wake: (() => void) | null = null;
  push(...events: T[]): void {
    this.queue.push(...events);
    this.wake?.();
  }
  end(): void {
    this.ended = true;
    this.wake?.();
  }
  async *[Symbol.asyncIterator](): AsyncGenerator<T> {
    for (;;) {
      while (this.queue.length === 0 && !this.ended) await new Promise<void>((r) => (this.wake = r));
      if (this.queue.length === 0) return;
      yield this.queue.shift() as T;
    }
  }
}

function setup(editing: CustomTemplate | null = null, patch: Partial<QuilletConfig> = {}) {
  let config: QuilletConfig = { ...defaultConfig(), ...patch };
  const commits: Partial<QuilletConfig>[] = [];
  const transforms: Feed<TransformEvent>[] = [];
  const pipelines: Feed<PipelineEvent>[] = [];
  const platform: TemplatesPlatform = {
    writeClipboard: async () => {},
    runTransform: () => {
      const feed = new Feed<TransformEvent>();
      transforms.push(feed);
      return feed;
    },
    runPipeline: () => {
      const feed = new Feed<PipelineEvent>();
      pipelines.push(feed);
      return feed;
    },
    runCommand: async () => ({ code: 0, stdout: '', stderr: '' }),
    proposeCommand: async () => ({ error: 'none' }),
    getSecret: async () => null,
  };
  const host = {
    config: () => config,
    commitNow: async (p: Partial<QuilletConfig>) => {
      commits.push(p);
      config = { ...config, ...p };
    },
  };
  return { editor: new TemplateEditorState(host, platform, editing), commits, transforms, pipelines, config: () => config };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('template editor state', () => {
  it('turning a simple template into a pipeline carries its prompt into one step, and back loses nothing', () => {
    const { editor } = setup();
    Object.assign(editor.form, { name: 'Blunt', system: 'Be blunt.', user: 'Text: {{input}}', temperature: 0.8 });
    editor.setKind('pipeline');
    expect(editor.form.steps).toEqual([{ type: 'llm', system: 'Be blunt.', user: 'Text: {{input}}', params: { temperature: 0.8 } }]);
    editor.setKind('llm');
    expect(editor.form).toMatchObject({ system: 'Be blunt.', user: 'Text: {{input}}', temperature: 0.8 });
    expect(editor.working).toMatchObject({ kind: 'llm', system: 'Be blunt.' });
    expect(editor.working).not.toHaveProperty('steps');
  });

  it('adding, moving or removing a step clears the sample and the result; typing does not', () => {
    const { editor } = setup();
    editor.setKind('pipeline');
    editor.sample = 'sample';
    editor.form.steps[0] = { type: 'llm', system: 'edited', user: '{{input}}' };
    expect(editor.sample).toBe('sample');
    for (const change of [() => editor.addStep('command'), () => editor.moveStep(0, 1), () => editor.removeStep(0)]) {
      editor.sample = 'sample';
      change();
      expect(editor.sample).toBe('');
    }
  });

  it('moves a step with its neighbour and not past either end', () => {
    const { editor } = setup();
    editor.setKind('pipeline');
    editor.addStep('command');
    editor.addStep('assist');
    editor.moveStep(2, -1);
    expect(editor.form.steps.map((s) => s.type)).toEqual(['llm', 'assist', 'command']);
    editor.moveStep(0, -1);
    editor.moveStep(2, 1);
    expect(editor.form.steps.map((s) => s.type)).toEqual(['llm', 'assist', 'command']);
  });

  it('saves the normalised record in place of the edited one, one version up', async () => {
    const stored: CustomTemplate = { id: 'mine', version: 2, name: 'Mine', icon: '✨', category: 'custom', kind: 'llm', system: 'S', user: '{{input}}', author: 'you' };
    const other: CustomTemplate = { ...stored, id: 'other', name: 'Other' };
    const { editor, config } = setup(stored, { customTemplates: [stored, other] });
    editor.form.system = '  Shout.  ';
    expect(await editor.save()).toBe(true);
    expect(config().customTemplates).toEqual([{ ...stored, version: 3, system: 'Shout.', params: { temperature: 0.5 } }, other]);
  });

  it('refuses to save an invalid form', async () => {
    const { editor, commits } = setup();
    expect(editor.error).toBe('name is required');
    expect(await editor.save()).toBe(false);
    expect(commits).toEqual([]);
  });

  it('a simple test streams into the output; a reset makes its later events change nothing', async () => {
    const { editor, transforms } = setup();
    Object.assign(editor.form, { name: 'T', system: 'S' });
    editor.sample = 'hello';
    editor.run();
    await flush();
    transforms[0]?.push({ type: 'delta', text: 'HE' });
    await flush();
    expect([editor.phase, editor.output]).toEqual(['running', 'HE']);
    editor.reset();
    transforms[0]?.push({ type: 'delta', text: 'LLO' }, { type: 'done', text: 'HELLO', usedFallback: false });
    transforms[0]?.end();
    await flush();
    expect([editor.phase, editor.output]).toEqual(['idle', '']);
  });

  it.each([
    ['a clean message', 'Network error: refused', 'Network error: refused'],
    ['an internal fault', 'TypeError: x is not a function', 'Something went wrong — try again.'],
  ])('a failed simple test with %s shows %j', async (_, message, shown) => {
    const { editor, transforms } = setup();
    Object.assign(editor.form, { name: 'T', system: 'S' });
    editor.sample = 'hello';
    editor.run();
    await flush();
    transforms[0]?.push({ type: 'error', kind: 'other', message });
    transforms[0]?.end();
    await flush();
    expect([editor.phase, editor.output]).toEqual(['error', shown]);
  });

  function commandPipeline(editor: TemplateEditorState): void {
    editor.form.name = 'Upper';
    editor.setKind('pipeline');
    editor.form.steps = [{ type: 'command', command: 'tr a-z A-Z' }];
    editor.sample = 'abc';
  }

  it('a pipeline test asks for consent first; "Always allow" stores the approval of the version Save will write', async () => {
    const { editor, pipelines, commits } = setup();
    commandPipeline(editor);
    editor.run();
    expect(editor.prompt?.kind).toBe('consent');
    expect(pipelines).toHaveLength(0);
    if (editor.prompt?.kind === 'consent') editor.prompt.answer('always');
    await flush();
    expect(commits).toEqual([{ approvedPipelines: ['upper@1'] }]);
    expect(editor.statuses).toEqual(['pending']);
    pipelines[0]?.push({ type: 'step-start', index: 0, step: { type: 'command', command: 'tr a-z A-Z' } });
    await flush();
    expect(editor.statuses).toEqual(['running']);
    pipelines[0]?.push({ type: 'step-done', index: 0, output: 'ABC' }, { type: 'done', output: 'ABC' });
    pipelines[0]?.end();
    await flush();
    expect([editor.phase, editor.output, editor.statuses]).toEqual(['done', 'ABC', ['done']]);
  });

  it('a cancelled consent runs nothing, and a reset while the consent waits abandons the run', async () => {
    const { editor, pipelines } = setup();
    commandPipeline(editor);
    editor.run();
    if (editor.prompt?.kind === 'consent') editor.prompt.answer('cancel');
    await flush();
    expect([editor.phase, editor.prompt, pipelines.length]).toEqual(['idle', null, 0]);

    editor.sample = 'abc';
    editor.run();
    expect(editor.prompt?.kind).toBe('consent');
    editor.addStep('command');
    await flush();
    expect([editor.phase, editor.prompt, pipelines.length]).toEqual(['idle', null, 0]);
  });

  it('a failing pipeline step marks the step and shows its message', async () => {
    const { editor, pipelines } = setup(null, { approvedPipelines: [] });
    commandPipeline(editor);
    editor.run();
    if (editor.prompt?.kind === 'consent') editor.prompt.answer('once');
    await flush();
    pipelines[0]?.push({ type: 'step-start', index: 0, step: { type: 'command', command: 'x' } }, { type: 'error', index: 0, message: 'tr: missing operand' });
    pipelines[0]?.end();
    await flush();
    expect([editor.phase, editor.output, editor.statuses]).toEqual(['error', 'tr: missing operand', ['error']]);
  });
});
