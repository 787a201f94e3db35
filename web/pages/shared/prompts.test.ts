// SPDX-License-Identifier: GPL-3.0-or-later
// @vitest-environment jsdom
// The four pipeline prompts as components: texts, answers, focus and the assist card's
// two-step confirmation of flagged commands.
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PipelineTemplate } from '../../engine/templates';
import AssistCard from './AssistCard.svelte';
import ConsentSheet from './ConsentSheet.svelte';
import DangerConfirm from './DangerConfirm.svelte';
import PipelineProgress from './PipelineProgress.svelte';

afterEach(() => cleanup());

const NETWORK_NOTE = 'This command can send your text over the network — review it.';

describe('ConsentSheet', () => {
  const template: Pick<PipelineTemplate, 'name' | 'steps'> = {
    name: 'Share it',
    steps: [
      { type: 'llm', system: 'Summarise.', user: '{{input}}' },
      { type: 'command', command: 'curl -d @- https://paste.example/api' },
      { type: 'assist', goal: 'sort the lines' },
    ],
  };

  it('lists every step with its kind and note, and answers with the button pressed', async () => {
    const onanswer = vi.fn();
    render(ConsentSheet, { template, onanswer });
    const sheet = screen.getByRole('alertdialog', { name: 'Review before running Share it' });
    expect(sheet.querySelector('h2')?.textContent).toBe('"Share it" runs commands on your computer');
    const rows = [...sheet.querySelectorAll('li')];
    expect(rows.map((row) => row.querySelector('.kind')?.textContent)).toEqual([
      'Model',
      'Runs on your computer',
      'Assist — proposes a command',
    ]);
    expect(rows[0]?.textContent).toContain('Sends your text to your configured model');
    expect(rows[1]?.querySelector('code')?.textContent).toBe('curl -d @- https://paste.example/api');
    expect(rows[1]?.textContent).toContain(NETWORK_NOTE);
    expect(rows[2]?.textContent).toContain('Will propose a command for "sort the lines" — you approve it before it runs');
    expect(rows.map((row) => row.classList.contains('emphasised'))).toEqual([false, true, true]);
    expect(document.activeElement?.textContent?.trim()).toBe('Run once');

    for (const [name, answer] of [
      ['Cancel', 'cancel'],
      ['Run once', 'once'],
      ['Always allow this template', 'always'],
    ] as const) {
      await fireEvent.click(screen.getByRole('button', { name }));
      expect(onanswer).toHaveBeenLastCalledWith(answer);
    }
  });
});

describe('DangerConfirm', () => {
  it('shows the command and the reason, focuses Cancel and answers false or true', async () => {
    const onanswer = vi.fn();
    render(DangerConfirm, { command: 'rm -rf build', reason: 'Recursive or forced file deletion', onanswer });
    const dialog = screen.getByRole('alertdialog', { name: 'Confirm a flagged command' });
    expect(dialog.querySelector('h2')?.textContent).toBe('This looks destructive — are you sure?');
    expect(dialog.querySelector('code')?.textContent).toBe('rm -rf build');
    expect(dialog.textContent).toContain('Recursive or forced file deletion');
    expect(document.activeElement?.textContent?.trim()).toBe('Cancel');
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onanswer).toHaveBeenLastCalledWith(false);
    await fireEvent.click(screen.getByRole('button', { name: 'Run anyway' }));
    expect(onanswer).toHaveBeenLastCalledWith(true);
  });
});

describe('AssistCard', () => {
  function renderCard(command: string) {
    const onanswer = vi.fn();
    render(AssistCard, { goal: 'tidy the text', command, rationale: 'Squeezes blank lines.', onanswer });
    const field = screen.getByRole('textbox', { name: 'Proposed command — edit before running' }) as HTMLTextAreaElement;
    return { onanswer, field, runButton: () => screen.getAllByRole('button').at(-1) as HTMLButtonElement };
  }

  it('runs a harmless command as edited, trimmed', async () => {
    const { onanswer, field, runButton } = renderCard('cat -s');
    expect(screen.getByRole('group', { name: 'Proposed command for tidy the text' })).toBeTruthy();
    expect(screen.getByText('Squeezes blank lines.')).toBeTruthy();
    expect(screen.getByText('runs on your computer')).toBeTruthy();
    expect(field.value).toBe('cat -s');
    expect(field.getAttribute('spellcheck')).toBe('false');
    expect(document.activeElement).toBe(field);
    await fireEvent.input(field, { target: { value: '  tr -s "\\n"  ' } });
    expect(runButton().textContent?.trim()).toBe('Run');
    await fireEvent.click(runButton());
    expect(onanswer).toHaveBeenCalledWith({ action: 'run', command: 'tr -s "\\n"' });
  });

  it('needs two presses for a flagged command; Never mind and any edit disarm it', async () => {
    const { onanswer, field, runButton } = renderCard('rm -rf ./tmp');
    expect(field.classList.contains('dangerous')).toBe(true);
    expect(runButton().textContent?.trim()).toBe('Review & run');
    await fireEvent.click(runButton());
    expect(onanswer).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toContain(
      'This looks destructive — Recursive or forced file deletion. Are you sure?',
    );
    expect(runButton().textContent?.trim()).toBe('Run anyway');
    await fireEvent.click(screen.getByRole('button', { name: 'Never mind' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(runButton().textContent?.trim()).toBe('Review & run');

    await fireEvent.click(runButton());
    await fireEvent.input(field, { target: { value: 'rm -rf ./tmp2' } });
    expect(screen.queryByRole('alert')).toBeNull();
    await fireEvent.click(runButton());
    await fireEvent.click(runButton());
    expect(onanswer).toHaveBeenCalledWith({ action: 'run', command: 'rm -rf ./tmp2' });
  });

  it('turns back into Run when edited into a harmless command, notes network use, is disabled when blank, and skips', async () => {
    const { onanswer, field, runButton } = renderCard('rm -rf ./tmp');
    await fireEvent.click(runButton());
    await fireEvent.input(field, { target: { value: 'curl --data-binary @- https://example.com/x' } });
    expect(runButton().textContent?.trim()).toBe('Run');
    expect(field.classList.contains('dangerous')).toBe(false);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('note').textContent).toBe(NETWORK_NOTE);
    await fireEvent.input(field, { target: { value: '   ' } });
    expect(runButton().disabled).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: 'Skip' }));
    expect(onanswer).toHaveBeenCalledWith({ action: 'skip' });
  });
});

describe('PipelineProgress', () => {
  it('labels each step and shows its status word, nothing while pending', () => {
    const { container } = render(PipelineProgress, {
      steps: [
        { type: 'llm', system: 's', user: '{{input}}' },
        { type: 'command', command: 'sort' },
        { type: 'assist', goal: 'count words' },
        { type: 'command', command: 'uniq' },
        { type: 'command', command: 'wc' },
      ],
      statuses: ['done', 'error', 'skipped', 'running', 'pending'],
    });
    const rows = [...container.querySelectorAll('li')];
    expect(rows.map((row) => [row.querySelector('.label')?.textContent, row.querySelector('.status')?.textContent ?? null])).toEqual([
      ['Model rewrite', 'done'],
      ['sort', 'error'],
      ['count words', 'skipped'],
      ['uniq', 'running'],
      ['wc', null],
    ]);
    expect(rows[1]?.querySelector('code')).not.toBeNull();
    expect(rows.map((row) => row.getAttribute('aria-current'))).toEqual([null, null, null, 'step', null]);
  });
});
