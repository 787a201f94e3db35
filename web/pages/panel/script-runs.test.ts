// SPDX-License-Identifier: GPL-3.0-or-later
// Runs asked for from outside the panel: which template and model run, what streams back, and
// which commands run without anybody in the panel to ask.
import { describe, expect, it } from 'vitest';
import { defaultConfig, type QuilletConfig } from '../../engine/config';
import { emojicryptEncode } from '../../engine/codec';
import type { CustomTemplate } from '../../engine/templates';
import { openaiStream, scriptedTransport, type Script } from '../../tests/support/scripted';
import {
  assistNeedsTerminalText,
  commandsNotAllowedText,
  FLAGGED_NEEDS_ANSWER,
  ScriptRuns,
  unknownProviderText,
  unknownTemplateText,
  type RunReport,
  type RunRequest,
} from './script-runs';

const PIRATE: CustomTemplate = {
  id: 'pirate', version: 1, name: 'Pirate', icon: 'lucide:anchor', category: 'custom', kind: 'llm', author: 'you',
  system: 'Talk like a pirate.', user: '{{input}}',
};
const LOUD: CustomTemplate = {
  id: 'loud', version: 2, name: 'Loud', icon: 'lucide:megaphone', category: 'custom', kind: 'pipeline', author: 'you',
  steps: [{ type: 'command', command: "tr a-z A-Z" }],
};
const WIPE: CustomTemplate = { ...LOUD, id: 'wipe', name: 'Wipe', steps: [{ type: 'command', command: 'rm -rf ./out && cat' }] };
const TIDY_THEN_LOUD: CustomTemplate = {
  ...LOUD, id: 'tidy-loud', name: 'Tidy then loud',
  steps: [{ type: 'llm', system: 'Tidy.', user: '{{input}}' }, { type: 'command', command: 'tr a-z A-Z' }],
};
const LOUD_THEN_TIDY: CustomTemplate = {
  ...LOUD, id: 'loud-tidy', name: 'Loud then tidy',
  steps: [{ type: 'command', command: 'tr a-z A-Z' }, { type: 'llm', system: 'Tidy.', user: '{{input}}' }],
};
const ASSISTED: CustomTemplate = { ...LOUD, id: 'assisted', name: 'Assisted', steps: [{ type: 'assist', goal: 'sort the lines' }] };

function configWith(patch: Partial<QuilletConfig>): QuilletConfig {
  return {
    ...defaultConfig(),
    primary: { provider: 'openai', model: 'gpt-main' },
    customTemplates: [PIRATE, LOUD, WIPE, TIDY_THEN_LOUD, LOUD_THEN_TIDY, ASSISTED],
    ...patch,
  };
}

function rig(config: QuilletConfig, ...scripts: Script[]) {
  const reports: RunReport[] = [];
  const commands: string[] = [];
  const scripted = scriptedTransport(...scripts);
  const runs = new ScriptRuns({
    report: (_id, report) => reports.push(report),
    loadConfig: async () => config,
    runners: () => import('./runner-exports'),
    runCommand: async (command, stdin) => {
      commands.push(command);
      return { code: 0, stdout: command.startsWith('tr') ? stdin.toUpperCase() : stdin, stderr: '' };
    },
    getSecret: async () => 'sk-test',
    transport: scripted.transport,
  });
  return { runs, reports, commands, calls: scripted.calls };
}

function request(patch: Partial<RunRequest>): RunRequest {
  return { id: '1', templateId: null, text: 'hello there', model: null, allowCommands: false, interactive: false, ...patch };
}

/** Lets the run go on until it has reported `count` times. */
async function until(reports: RunReport[], count: number): Promise<void> {
  for (let turn = 0; turn < 200 && reports.length < count; turn += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  expect(reports.length).toBeGreaterThanOrEqual(count);
}

describe('ScriptRuns', () => {
  it('streams a model template in chunks, then the whole result', async () => {
    const { runs, reports, calls } = rig(configWith({}), { chunks: [openaiStream(['Arr, ', 'matey'])] });
    await runs.run(request({ templateId: 'pirate' }));
    expect(reports).toEqual([
      { type: 'chunk', text: 'Arr, ' },
      { type: 'chunk', text: 'matey' },
      { type: 'done', text: 'Arr, matey' },
    ]);
    expect(JSON.parse(calls[0]?.body ?? '').model).toBe('gpt-main');
  });

  it('runs the default template without an id, and a codec without any request', async () => {
    const { runs, reports, calls } = rig(configWith({ defaultTemplateId: 'emojicrypt' }));
    await runs.run(request({ text: 'secret' }));
    expect(reports).toEqual([{ type: 'done', text: emojicryptEncode('secret') }]);
    expect(calls).toHaveLength(0);
  });

  it('refuses what cannot run before anything runs', async () => {
    const cases: [Partial<RunRequest>, Partial<QuilletConfig>, RunReport][] = [
      [{ templateId: 'no-such' }, {}, { type: 'error', reason: 'invalid', message: unknownTemplateText('no-such') }],
      [{ templateId: 'pirate', model: 'nowhere/x' }, {}, { type: 'error', reason: 'invalid', message: unknownProviderText('nowhere') }],
      [{ templateId: 'pirate', model: 'openai/' }, {}, { type: 'error', reason: 'invalid', message: 'The model must be PROVIDER/MODEL — got "openai/".' }],
      [{ templateId: 'pirate' }, { primary: null }, { type: 'error', reason: 'failed', message: 'No model configured — open Settings → Model.' }],
    ];
    for (const [patch, configPatch, expected] of cases) {
      const { runs, reports, calls } = rig(configWith(configPatch));
      await runs.run(request(patch));
      expect(reports).toEqual([expected]);
      expect(calls).toHaveLength(0);
    }
  });

  it('uses the model it is given instead of primary and fallback', async () => {
    const { runs, calls } = rig(configWith({ fallback: { provider: 'anthropic', model: 'spare' } }), {
      chunks: [openaiStream(['ok'])],
    });
    await runs.run(request({ templateId: 'pirate', model: 'openrouter/meta/llama-3' }));
    expect(calls[0]?.url).toContain('openrouter');
    expect(JSON.parse(calls[0]?.body ?? '').model).toBe('meta/llama-3');
  });

  it('runs command steps only when the template is allowed or the caller allows them', async () => {
    const cases: [Partial<QuilletConfig>, boolean, RunReport][] = [
      [{}, false, { type: 'error', reason: 'failed', message: commandsNotAllowedText(LOUD) }],
      // An approval of another version of the template does not count.
      [{ approvedPipelines: ['loud@1'] }, false, { type: 'error', reason: 'failed', message: commandsNotAllowedText(LOUD) }],
      [{ approvedPipelines: ['loud@2'] }, false, { type: 'done', text: 'HELLO THERE' }],
      [{}, true, { type: 'done', text: 'HELLO THERE' }],
    ];
    for (const [configPatch, allowCommands, expected] of cases) {
      const { runs, reports, commands } = rig(configWith(configPatch));
      await runs.run(request({ templateId: 'loud', allowCommands }));
      expect(reports).toEqual([expected]);
      expect(commands).toEqual(expected.type === 'done' ? ['tr a-z A-Z'] : []);
    }
  });

  it('streams only a model step whose text is the result', async () => {
    const first = rig(configWith({}), { chunks: [openaiStream(['tidy ', 'text'])] });
    await first.runs.run(request({ templateId: 'tidy-loud', allowCommands: true }));
    expect(first.reports).toEqual([{ type: 'done', text: 'TIDY TEXT' }]);
    const last = rig(configWith({}), { chunks: [openaiStream(['Tidy ', 'TEXT'])] });
    await last.runs.run(request({ templateId: 'loud-tidy', allowCommands: true }));
    expect(last.reports).toEqual([
      { type: 'chunk', text: 'Tidy ' },
      { type: 'chunk', text: 'TEXT' },
      { type: 'done', text: 'Tidy TEXT' },
    ]);
  });

  it('asks about a flagged command when it can, and refuses it when nobody can answer', async () => {
    const refused = rig(configWith({ approvedPipelines: ['wipe@2'] }));
    await refused.runs.run(request({ templateId: 'wipe' }));
    expect(refused.reports).toEqual([{ type: 'error', reason: 'failed', message: FLAGGED_NEEDS_ANSWER }]);
    expect(refused.commands).toEqual([]);

    const asked = rig(configWith({ approvedPipelines: ['wipe@2'] }));
    const running = asked.runs.run(request({ templateId: 'wipe', interactive: true }));
    await until(asked.reports, 1);
    expect(asked.reports[0]).toMatchObject({ type: 'question', kind: 'danger', command: 'rm -rf ./out && cat' });
    asked.runs.answer('1', true);
    await running;
    expect(asked.reports[1]).toEqual({ type: 'done', text: 'hello there' });
    expect(asked.commands).toEqual(['rm -rf ./out && cat']);
  });

  it('refuses an assisted step without a terminal before asking the model', async () => {
    const { runs, reports, calls } = rig(configWith({ approvedPipelines: ['assisted@2'] }));
    await runs.run(request({ templateId: 'assisted', allowCommands: true }));
    expect(reports).toEqual([{ type: 'error', reason: 'failed', message: assistNeedsTerminalText(ASSISTED) }]);
    expect(calls).toHaveLength(0);
  });

  it('ends a cancelled run without running its command or reporting again', async () => {
    const { runs, reports, commands } = rig(configWith({ approvedPipelines: ['wipe@2'] }));
    const running = runs.run(request({ templateId: 'wipe', interactive: true }));
    await until(reports, 1);
    runs.cancel('1');
    await running;
    expect(reports).toHaveLength(1);
    expect(commands).toEqual([]);
  });

  it('lists the templates the panel offers, pinned first and hidden ones left out', async () => {
    const { runs, reports } = rig(configWith({ pinnedTemplates: ['pirate'], hiddenTemplates: ['kawaii', 'loud'] }));
    await runs.list('7');
    const report = reports[0];
    if (report?.type !== 'templates') throw new Error(`expected a template list, got ${JSON.stringify(report)}`);
    const ids = report.templates.map((t) => t.id);
    expect(ids[0]).toBe('pirate');
    expect(ids).not.toContain('kawaii');
    expect(ids).not.toContain('loud');
    expect(report.templates).toContainEqual({ id: 'emojicrypt', name: 'Emojicrypt', kind: 'codec' });
  });
});
