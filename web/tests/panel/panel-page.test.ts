// SPDX-License-Identifier: GPL-3.0-or-later
// The panel page in headless chromium, in preview mode: openings, prefill, the run token and
// generation guards, keys, results and pipelines.
import { describe, expect, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { ACCESS_TEXTS } from '../../pages/shared/accessibility';
import {
  answerWith,
  fakeState,
  panelBrowserSuite,
  pushEvents,
  settle,
  storedJson,
  type PanelPage,
  type PanelSetup,
} from './harness';

// Pages start slowly on a shared two-core machine; these are limits, not speed goals.
vi.setConfig({ testTimeout: 60_000 });

const runPanel = panelBrowserSuite();

const withPanel = (setup: PanelSetup, body: (p: PanelPage) => Promise<void>) =>
  runPanel(setup, body);

const input = (page: Page) => page.locator('textarea.input');
const resultText = (page: Page) => page.locator('.result .text');

/** Opens with a captured selection and waits until it is in the input. */
async function openWithSelection(p: PanelPage, gen: number, selection: string): Promise<void> {
  await p.open(gen, { capturePending: true });
  await p.selectionReady(gen, selection);
  await expect.poll(() => p.inputValue()).toBe(selection);
  await settle(p.page);
}

/** Sets a clipboard that answers only when the test says so; returns nothing. */
function slowClipboard(page: Page): Promise<void> {
  return page.evaluate(() => {
    const w = window as unknown as Record<string, unknown>;
    const pending: ((text: string) => void)[] = [];
    w.__clipboardAnswers = pending;
    w.__quilletDevClipboard = () => new Promise<string>((resolve) => pending.push(resolve));
  });
}

function answerClipboard(page: Page, index: number, text: string): Promise<void> {
  return page.evaluate(
    ([i, t]) => {
      const answers = (window as unknown as { __clipboardAnswers: ((text: string) => void)[] }).__clipboardAnswers;
      answers[i]?.(t);
    },
    [index, text] as const,
  );
}

function clipboardReads(page: Page): Promise<number> {
  return page.evaluate(() => (window as unknown as { __clipboardAnswers: unknown[] }).__clipboardAnswers.length);
}

describe('prefill', () => {
  const CLIP = 'text from the clipboard';
  const cases = [
    { prefillFrom: 'selection', capture: true, selection: '', expected: '', tag: false },
    { prefillFrom: 'selection-then-clipboard', capture: true, selection: '', expected: CLIP, tag: true },
    { prefillFrom: 'selection-then-clipboard', capture: true, selection: 'the selection', expected: 'the selection', tag: false },
    { prefillFrom: 'clipboard', capture: false, selection: null, expected: CLIP, tag: true },
    { prefillFrom: 'off', capture: false, selection: null, expected: '', tag: false },
  ];

  it.each(cases)('$prefillFrom with selection "$selection" fills "$expected"', async (c) => {
    await withPanel({ config: { prefillFrom: c.prefillFrom }, clipboard: CLIP }, async (p) => {
      await p.open(1, { capturePending: c.capture });
      if (c.capture) await p.selectionReady(1, c.selection);
      await settle(p.page);
      await expect.poll(() => p.inputValue()).toBe(c.expected);
      expect(await p.page.locator('.tag', { hasText: 'from clipboard' }).count()).toBe(c.tag ? 1 : 0);
      if (c.expected !== '') {
        // a prefill selects the whole text, ready to be replaced by typing
        expect(await input(p.page).evaluate((el: HTMLTextAreaElement) => [el.selectionStart, el.selectionEnd])).toEqual([
          0,
          c.expected.length,
        ]);
      }
    });
  });

  const refused = [
    { name: 'blank text', text: '  \n\t ' },
    { name: '10,001 UTF-16 units', text: `${'😀'.repeat(5000)}x` },
  ];
  it.each(refused)('the clipboard prefill leaves the input empty for $name', async ({ text }) => {
    await withPanel({ config: { prefillFrom: 'clipboard' }, clipboard: text }, async (p) => {
      await p.open(1);
      await settle(p.page);
      expect(await p.inputValue()).toBe('');
    });
  });

  it('takes a clipboard text of exactly 10,000 UTF-16 units whole', async () => {
    const text = '😀'.repeat(5000);
    await withPanel({ config: { prefillFrom: 'clipboard' }, clipboard: text }, async (p) => {
      await p.open(1);
      await expect.poll(() => p.inputValue()).toBe(text);
    });
  });

  it('never prefills the text the panel itself last copied', async () => {
    await withPanel({ config: { prefillFrom: 'clipboard' }, clipboard: '' }, async (p) => {
      await p.open(1);
      await answerWith(p.page, 'The RESULT.');
      await input(p.page).fill('some text');
      await input(p.page).press('Enter');
      await expect(resultText(p.page).textContent()).resolves.toBe('The RESULT.');
      expect((await fakeState(p.page)).clipboard).toBe('The RESULT.');
      await p.open(2);
      await settle(p.page);
      expect(await p.inputValue()).toBe('');
      expect(await p.page.locator('.tag').count()).toBe(0);
    });
  });
});

describe('generation and run-token guards', () => {
  it('ignores a selection of an older opening and one that arrives after the user typed', async () => {
    await withPanel({ config: { prefillFrom: 'selection' } }, async (p) => {
      await p.open(1, { capturePending: true });
      await p.open(2, { capturePending: true });
      expect(await p.page.locator('.capturing').textContent()).toBe('Capturing selection…');
      expect(await input(p.page).getAttribute('placeholder')).toBe('');
      await p.selectionReady(1, 'stale selection');
      await settle(p.page);
      expect(await p.inputValue()).toBe('');

      await input(p.page).pressSequentially('mine');
      expect(await p.page.locator('.capturing').count()).toBe(0);
      expect(await input(p.page).getAttribute('placeholder')).toBe('Type, or select text anywhere and press the hotkey…');
      await p.selectionReady(2, 'late selection');
      await settle(p.page);
      expect(await p.inputValue()).toBe('mine');
    });
  });

  it('drops a clipboard read that completes after typing or after a newer opening', async () => {
    await withPanel({ config: { prefillFrom: 'clipboard' } }, async (p) => {
      await slowClipboard(p.page);
      await p.deliver('quillet://panel-open', { capturePending: false, gen: 1, selection: null });
      await expect.poll(() => clipboardReads(p.page)).toBe(1);
      await p.deliver('quillet://panel-open', { capturePending: false, gen: 2, selection: null });
      await expect.poll(() => clipboardReads(p.page)).toBe(2);
      await answerClipboard(p.page, 0, 'from the first opening');
      await settle(p.page);
      expect(await p.inputValue()).toBe('');

      await input(p.page).pressSequentially('typed');
      await answerClipboard(p.page, 1, 'from the second opening');
      await settle(p.page);
      expect(await p.inputValue()).toBe('typed');
      expect(await p.page.locator('.tag').count()).toBe(0);
    });
  });

  it('after Escape shows Cancelled, cancels the request at its next piece, ignores the late done and returns to idle', async () => {
    await withPanel({}, async (p) => {
      await openWithSelection(p, 1, 'hello there');
      await p.page.keyboard.press('Enter');
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(1);
      await expect(p.page.getByRole('img', { name: 'Thinking…' }).count()).resolves.toBe(1);
      await pushEvents(p.page, 0, [{ type: 'delta', text: 'Hel' }]);
      await expect.poll(() => resultText(p.page).textContent()).toBe('Hel');

      await p.page.keyboard.press('Escape');
      await expect(p.page.locator('.cancelled').textContent()).resolves.toBe('Cancelled');
      await expect.poll(() => p.page.locator('.live').first().textContent()).toBe('Cancelled');
      await pushEvents(p.page, 0, [{ type: 'delta', text: 'lo' }, { type: 'done', text: 'Hello', usedFallback: false }], true);
      await expect.poll(async () => (await fakeState(p.page)).streams[0]?.returned).toBe(true);
      await settle(p.page);
      expect(await p.page.locator('.result').count()).toBe(0);
      expect(await storedJson(p.page, 'quillet-dev-history')).toBeNull();
      expect((await fakeState(p.page)).hides).toBe(0);

      await p.page.locator('.cancelled').waitFor({ state: 'detached', timeout: 5000 });
      expect(await p.page.locator('.thinking, .result, .error').count()).toBe(0);
    });
  });

  it('a click outside the panel discards the running output and leaves hiding to the core', async () => {
    await withPanel({ config: { autoPasteBack: true } }, async (p) => {
      await openWithSelection(p, 1, 'hello there');
      await p.page.keyboard.press('Enter');
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(1);
      await p.page.evaluate(() => window.dispatchEvent(new Event('blur')));
      expect((await fakeState(p.page)).hides).toBe(0);
      await pushEvents(p.page, 0, [{ type: 'delta', text: 'Hello' }, { type: 'done', text: 'Hello', usedFallback: false }], true);
      await settle(p.page);
      const state = await fakeState(p.page);
      expect(state.pastes).toEqual([]);
      expect(state.clipboard).toBeUndefined();
      expect(await p.page.locator('.result').count()).toBe(0);
      expect(await storedJson(p.page, 'quillet-dev-history')).toBeNull();
    });
  });

  it('a new opening supersedes the run of the previous one', async () => {
    await withPanel({}, async (p) => {
      await openWithSelection(p, 1, 'first');
      await p.page.keyboard.press('Enter');
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(1);
      await openWithSelection(p, 2, 'second');
      await pushEvents(p.page, 0, [{ type: 'done', text: 'Old result', usedFallback: false }], true);
      await settle(p.page);
      expect(await p.page.locator('.result, .thinking').count()).toBe(0);
      expect(await p.inputValue()).toBe('second');
    });
  });
});

describe('keys', () => {
  it('Enter: nothing on a blank input, a run with no modifier, nothing while streaming, Retry after an error, a fresh run when done', async () => {
    await withPanel({}, async (p) => {
      await p.open(1);
      await input(p.page).fill('   ');
      await input(p.page).press('Enter');
      await settle(p.page);
      expect((await fakeState(p.page)).streams).toEqual([]);

      await input(p.page).fill('some text');
      await input(p.page).press('Enter');
      await input(p.page).press('Enter'); // streaming: ignored
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(1);
      await pushEvents(p.page, 0, [{ type: 'error', kind: 'auth', message: '401' }], true);
      await expect(p.page.locator('.error .message').textContent()).resolves.toBe('API key rejected — check Settings → Model.');

      await input(p.page).press('Enter'); // error: Retry
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(2);
      await pushEvents(p.page, 1, [{ type: 'done', text: 'Done text', usedFallback: false }], true);
      await expect.poll(() => resultText(p.page).textContent()).toBe('Done text');

      await input(p.page).press('Enter'); // done: the same template again, no modifier
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(3);
      const streams = (await fakeState(p.page)).streams;
      expect(streams.map((s) => [s.template, s.input, s.modifier])).toEqual([
        ['fix', 'some text', null],
        ['fix', 'some text', null],
        ['fix', 'some text', null],
      ]);
      expect(streams[1]?.bump).toBeCloseTo(0.3);
      expect(streams[2]?.bump).toBe(0);
    });
  });

  it('Ctrl+R three times raises the bump by 0.3 each time; Longer and Shorter reset it', async () => {
    await withPanel({}, async (p) => {
      await openWithSelection(p, 1, 'some text');
      await answerWith(p.page, 'A result');
      await p.page.keyboard.press('Enter');
      await expect.poll(() => resultText(p.page).textContent()).toBe('A result');
      for (let i = 0; i < 3; i++) {
        await p.page.keyboard.press('Control+r');
        await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(2 + i);
        await expect.poll(() => p.page.locator('.copied').count()).toBe(1);
      }
      await p.page.keyboard.press('Control+Equal');
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(5);
      await expect.poll(() => p.page.locator('.copied').count()).toBe(1);
      await p.page.keyboard.press('Control+r');
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(6);
      await expect.poll(() => p.page.locator('.copied').count()).toBe(1);
      await p.page.keyboard.press('Control+Minus');
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(7);

      const runs = (await fakeState(p.page)).streams.map((s) => [s.modifier, Math.round(s.bump * 10) / 10]);
      expect(runs).toEqual([
        [null, 0],
        [null, 0.3],
        [null, 0.6],
        [null, 0.9],
        ['longer', 0],
        ['longer', 0.3],
        ['shorter', 0],
      ]);
    });
  });

  it('Ctrl+digit ignores hidden and missing templates and, while done, switches and runs at once', async () => {
    const config = {
      hiddenTemplates: ['formal'],
      templateHotkeys: { '1': 'fix', '2': 'formal', '3': 'deleted-template', '4': 'diplomatic' },
    };
    await withPanel({ config }, async (p) => {
      await openWithSelection(p, 1, 'some text');
      const chip = p.page.locator('.chip');
      expect(await chip.getAttribute('title')).toBe('Switch template (Ctrl+T) · Ctrl+1 for Fix');
      for (const key of ['Control+2', 'Control+3', 'Control+5']) await p.page.keyboard.press(key);
      expect(await chip.textContent()).toContain('Fix');

      await answerWith(p.page, 'Fixed text');
      await p.page.keyboard.press('Enter');
      await expect.poll(() => resultText(p.page).textContent()).toBe('Fixed text');
      await p.page.keyboard.press('Control+4');
      await expect.poll(async () => (await fakeState(p.page)).streams.map((s) => s.template)).toEqual(['fix', 'diplomatic']);
      expect(await chip.textContent()).toContain('Diplomatic');
    });
  });

  it('leaves the picker, the history and the template alone while a prompt is showing', async () => {
    const config = { defaultTemplateId: 'shout', templateHotkeys: { '1': 'fix' } };
    await withPanel({ config }, async (p) => {
      await p.page.evaluate(() => {
        (window as unknown as Record<string, unknown>).__quilletDevRunCommandStep = (_command: string, stdin: string) => ({
          code: 0, stdout: stdin.toUpperCase(), stderr: '',
        });
      });
      await openWithSelection(p, 1, 'hello');
      await p.page.keyboard.press('Enter');
      const sheet = p.page.getByRole('alertdialog', { name: 'Review before running SHOUT' });
      await sheet.waitFor();
      for (const key of ['Control+t', 'Control+h', 'Control+1']) await p.page.keyboard.press(key);
      await settle(p.page);
      expect(await p.page.locator('.chip').getAttribute('aria-expanded')).toBe('false');
      expect(await p.page.locator('.history-button').getAttribute('aria-expanded')).toBe('false');
      expect(await p.page.locator('.chip-name').textContent()).toBe('SHOUT');
      await sheet.getByRole('button', { name: 'Run once' }).press('Enter');
      await expect.poll(() => resultText(p.page).textContent()).toBe('HELLO');
    });
  });

  it('Escape closes the picker first, then cancels a run, then dismisses the panel', async () => {
    await withPanel({}, async (p) => {
      await openWithSelection(p, 1, 'some text');
      await p.page.keyboard.press('Control+t');
      await p.page.getByRole('listbox', { name: 'Templates' }).waitFor();
      await p.page.keyboard.press('Escape');
      expect(await p.page.getByRole('listbox', { name: 'Templates' }).count()).toBe(0);
      await p.page.keyboard.press('Enter');
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(1);
      await p.page.keyboard.press('Escape');
      await p.page.locator('.cancelled').waitFor();
      expect((await fakeState(p.page)).hides).toBe(0);
      await p.page.keyboard.press('Escape');
      expect((await fakeState(p.page)).hides).toBe(1);
    });
  });

  it('Ctrl+C copies the result after a prefill or with no selection, and leaves a partial selection to the input', async () => {
    await withPanel({}, async (p) => {
      await openWithSelection(p, 1, 'some text here');
      await answerWith(p.page, 'The result');
      await p.page.keyboard.press('Enter');
      await expect.poll(() => resultText(p.page).textContent()).toBe('The result');
      const setClipboard = (text: string) =>
        p.page.evaluate((t) => ((window as unknown as Record<string, unknown>).__quilletDevClipboard = t), text);

      await setClipboard('elsewhere');
      await p.page.keyboard.press('Control+c'); // the select-all flag of the prefill is still set
      expect((await fakeState(p.page)).clipboard).toBe('The result');

      await setClipboard('elsewhere');
      await input(p.page).click(); // clears the flag and leaves a caret
      await p.page.keyboard.press('Control+c');
      expect((await fakeState(p.page)).clipboard).toBe('The result');

      await setClipboard('elsewhere');
      await input(p.page).evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(0, 4));
      await p.page.keyboard.press('Control+c');
      expect((await fakeState(p.page)).clipboard).toBe('elsewhere');
    });
  });

  it('Ctrl+Return pastes the result and the panel hides', async () => {
    await withPanel({}, async (p) => {
      await openWithSelection(p, 1, 'some text');
      await answerWith(p.page, 'Paste me');
      await p.page.keyboard.press('Enter');
      await expect.poll(() => resultText(p.page).textContent()).toBe('Paste me');
      await p.page.keyboard.press('Control+Enter');
      await expect.poll(async () => (await fakeState(p.page)).pastes).toEqual(['Paste me']);
      expect((await fakeState(p.page)).hides).toBe(1);
    });
  });
});

describe('finishing a run', () => {
  it('copies, announces, records the history and shows "via fallback"', async () => {
    await withPanel({}, async (p) => {
      await openWithSelection(p, 1, 'teh text');
      await answerWith(p.page, 'The text', true);
      await p.page.keyboard.press('Enter');
      await expect.poll(() => resultText(p.page).textContent()).toBe('The text');
      expect(await p.page.locator('.fallback').textContent()).toBe('via fallback');
      const actions = await p.page.locator('.footer .action').evaluateAll((buttons) =>
        buttons.map((b) => [b.querySelector('kbd')?.textContent, b.textContent?.replace(b.querySelector('kbd')?.textContent ?? '', '').trim()]),
      );
      expect(actions).toEqual([
        ['Ctrl+R', 'Retry'],
        ['Ctrl+T', 'Template'],
        ['Ctrl+Plus', 'Longer'],
        ['Ctrl+Minus', 'Shorter'],
        ['Ctrl+Enter', 'Paste'],
      ]);
      await expect.poll(() => p.page.locator('.live').first().textContent()).toBe('Copied');
      const state = await fakeState(p.page);
      expect(state.clipboard).toBe('The text');
      expect(state.pastes).toEqual([]);
      const history = (await storedJson(p.page, 'quillet-dev-history')) as Record<string, unknown>[];
      expect(history).toHaveLength(1);
      expect(history[0]).toMatchObject({ templateId: 'fix', input: 'teh text', output: 'The text' });
      expect(history[0]?.id).toMatch(/^[0-9a-f-]{36}$/);
    });
  });

  const autoPaste = [
    { source: 'a captured selection', pasted: true },
    { source: 'typed text', pasted: false },
    { source: 'the clipboard', pasted: false },
  ];
  it.each(autoPaste)('with autoPasteBack, input from $source is pasted: $pasted', async ({ source, pasted }) => {
    const prefillFrom = source === 'the clipboard' ? 'clipboard' : 'selection';
    await withPanel({ config: { autoPasteBack: true, prefillFrom }, clipboard: 'clipboard text' }, async (p) => {
      if (source === 'a captured selection') {
        await openWithSelection(p, 1, 'selected text');
      } else if (source === 'the clipboard') {
        await p.open(1);
        await expect.poll(() => p.inputValue()).toBe('clipboard text');
      } else {
        await p.open(1);
        await input(p.page).fill('typed text');
      }
      await answerWith(p.page, 'Result');
      await input(p.page).press('Enter');
      await expect.poll(async () => (await fakeState(p.page)).clipboard).toBe('Result');
      await settle(p.page);
      const state = await fakeState(p.page);
      expect(state.pastes).toEqual(pasted ? ['Result'] : []);
      expect(state.hides).toBe(pasted ? 1 : 0);
    });
  });

  const failures = [
    { events: [{ type: 'done', text: ' \n ', usedFallback: false }], message: 'Model returned nothing — try Retry.' },
    { events: [{ type: 'error', kind: 'rate_limit', message: '429' }], message: 'Rate limited on both models — try again in a moment.' },
    { events: [{ type: 'error', kind: 'network', message: 'connection refused' }], message: 'Network error — are you online? connection refused' },
    { events: [{ type: 'error', kind: 'other', message: "TypeError: x is not a function" }], message: 'Something went wrong — try again.' },
  ];
  it.each(failures)('shows "$message" with a Retry button', async ({ events, message }) => {
    await withPanel({}, async (p) => {
      await openWithSelection(p, 1, 'some text');
      await p.page.keyboard.press('Enter');
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(1);
      await pushEvents(p.page, 0, events, true);
      await expect.poll(() => p.page.locator('.error .message').textContent()).toBe(message);
      await expect.poll(() => p.page.locator('.live').first().textContent()).toBe(message);
      await p.page.getByRole('button', { name: 'Retry' }).click();
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(2);
      expect(await storedJson(p.page, 'quillet-dev-history')).toBeNull();
    });
  });

  it('runs the built-in codec locally: encode, then decode the payload back; no Longer or Shorter for it', async () => {
    await withPanel({ config: { defaultTemplateId: 'emojicrypt' } }, async (p) => {
      await answerWith(p.page, null);
      await p.page.evaluate(() => delete (window as unknown as Record<string, unknown>).__quilletDevTransport);
      await openWithSelection(p, 1, 'secret note');
      await p.page.keyboard.press('Enter');
      await expect.poll(async () => (await resultText(p.page).textContent()) ?? '').toMatch(/^🧪/u);
      const payload = (await resultText(p.page).textContent()) ?? '';
      const labels = (await p.page.locator('.footer .action').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
      expect(labels).toEqual(['Ctrl+R Retry', 'Ctrl+T Template', 'Ctrl+Enter Paste']);
      await openWithSelection(p, 2, payload);
      await p.page.keyboard.press('Enter');
      await expect.poll(() => resultText(p.page).textContent()).toBe('secret note');
    });
  });
});

describe('pipelines', () => {
  const upperCase = (page: Page) =>
    page.evaluate(() => {
      const w = window as unknown as Record<string, unknown> & { __fake: { commands: { command: string; stdin: string }[] } };
      w.__quilletDevRunCommandStep = (command: string, stdin: string) => {
        w.__fake.commands.push({ command, stdin });
        return { code: 0, stdout: stdin.toUpperCase(), stderr: '' };
      };
    });

  it('asks for consent once: "Always allow this template" stores the approval id a single time', async () => {
    await withPanel({ config: { defaultTemplateId: 'shout' } }, async (p) => {
      await upperCase(p.page);
      await openWithSelection(p, 1, 'hello');
      await p.page.keyboard.press('Enter');
      const sheet = p.page.getByRole('alertdialog', { name: 'Review before running SHOUT' });
      await sheet.waitFor();
      expect(await sheet.locator('h2').textContent()).toBe('"SHOUT" runs commands on your computer');
      const step = sheet.locator('li');
      expect(await step.count()).toBe(1);
      expect(await step.locator('.kind').textContent()).toBe('Runs on your computer');
      expect(await step.locator('code').textContent()).toBe("tr '[:lower:]' '[:upper:]'");
      await expect.poll(() => p.page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Run once');
      await sheet.getByRole('button', { name: 'Always allow this template' }).click();
      await expect.poll(() => resultText(p.page).textContent()).toBe('HELLO');
      await expect.poll(async () => ((await storedJson(p.page, 'quillet-dev-config')) as { approvedPipelines?: unknown })?.approvedPipelines).toEqual(['shout@1']);

      await openWithSelection(p, 2, 'again');
      await p.page.keyboard.press('Enter');
      await expect.poll(() => resultText(p.page).textContent()).toBe('AGAIN');
      expect(await p.page.getByRole('alertdialog').count()).toBe(0);
      await settle(p.page);
      expect(((await storedJson(p.page, 'quillet-dev-config')) as { approvedPipelines: unknown }).approvedPipelines).toEqual(['shout@1']);
      expect((await fakeState(p.page)).commands).toEqual([
        { command: "tr '[:lower:]' '[:upper:]'", stdin: 'hello' },
        { command: "tr '[:lower:]' '[:upper:]'", stdin: 'again' },
      ]);
    });
  });

  it('"Run once" runs without storing; "Cancel" returns to idle; outside the app a command step fails plainly', async () => {
    await withPanel({ config: { defaultTemplateId: 'shout' } }, async (p) => {
      await openWithSelection(p, 1, 'hello');
      await p.page.keyboard.press('Enter');
      await p.page.getByRole('button', { name: 'Cancel' }).click();
      await settle(p.page);
      expect(await p.page.getByRole('alertdialog').count()).toBe(0);
      expect(await p.page.locator('.error, .result').count()).toBe(0);

      await input(p.page).press('Enter');
      await p.page.getByRole('button', { name: 'Run once' }).click();
      await expect.poll(() => p.page.locator('.error .message').textContent()).toBe('Running a command requires the desktop app.');
      expect(((await storedJson(p.page, 'quillet-dev-config')) as { approvedPipelines?: unknown } | null)?.approvedPipelines ?? []).toEqual([]);
    });
  });

  const dangerous = {
    id: 'cleanup',
    name: 'Clean up',
    category: 'custom',
    kind: 'pipeline',
    steps: [{ type: 'command', command: 'rm -rf ./build' }],
  };
  it('shows the progress list, asks about a flagged command and reports a refusal', async () => {
    await withPanel({ config: { defaultTemplateId: 'cleanup', customTemplates: [dangerous], approvedPipelines: ['cleanup@1'] } }, async (p) => {
      await upperCase(p.page);
      await openWithSelection(p, 1, 'hello');
      await p.page.keyboard.press('Enter');
      const dialog = p.page.getByRole('alertdialog', { name: 'Confirm a flagged command' });
      await dialog.waitFor();
      expect(await dialog.locator('h2').textContent()).toBe('This looks destructive — are you sure?');
      expect(await dialog.locator('code').textContent()).toBe('rm -rf ./build');
      expect(await dialog.textContent()).toContain('Recursive or forced file deletion');
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await expect.poll(() => p.page.locator('.error .message').textContent()).toBe('Cancelled — this command was flagged as dangerous.');
      expect((await fakeState(p.page)).commands).toEqual([]);

      await p.page.keyboard.press('Control+r');
      await p.page.getByRole('button', { name: 'Run anyway' }).click();
      await expect.poll(() => resultText(p.page).textContent()).toBe('HELLO');
    });
  });

  const assisted = {
    id: 'assisted',
    name: 'Assisted',
    category: 'custom',
    kind: 'pipeline',
    steps: [{ type: 'assist', goal: 'count the words' }, { type: 'command', command: 'cat' }],
  };
  it('runs an assist proposal as edited, with the progress list meanwhile', async () => {
    await withPanel({ config: { defaultTemplateId: 'assisted', customTemplates: [assisted], approvedPipelines: ['assisted@1'] } }, async (p) => {
      await p.page.evaluate(() => {
        const w = window as unknown as Record<string, unknown> & { __fake: { commands: { command: string; stdin: string }[] } };
        const pending: (() => void)[] = [];
        w.__releaseCommands = () => pending.splice(0).forEach((go) => go());
        w.__quilletDevProposeCommand = () => ({ command: 'wc -w', rationale: 'Counts the words.' });
        w.__quilletDevRunCommandStep = async (command: string, stdin: string) => {
          w.__fake.commands.push({ command, stdin });
          await new Promise<void>((go) => pending.push(go));
          return { code: 0, stdout: `${command}:${stdin}`, stderr: '' };
        };
      });
      await openWithSelection(p, 1, 'one two');
      await p.page.keyboard.press('Enter');
      const card = p.page.getByRole('group', { name: 'Proposed command for count the words' });
      await card.waitFor();
      const field = card.getByRole('textbox', { name: 'Proposed command — edit before running' });
      expect(await field.inputValue()).toBe('wc -w');
      // The field grows to six lines of text, then scrolls.
      const textHeight = () =>
        field.evaluate((f: HTMLTextAreaElement) => {
          const style = getComputedStyle(f);
          const frame = ['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth'] as const;
          return f.getBoundingClientRect().height - frame.reduce((sum, side) => sum + parseFloat(style[side]), 0);
        });
      const lineHeight = await field.evaluate((f: HTMLTextAreaElement) => parseFloat(getComputedStyle(f).lineHeight));
      await field.fill('echo 1\necho 2');
      expect(await textHeight()).toBeCloseTo(2 * lineHeight, 0);
      await field.fill(Array.from({ length: 9 }, (_, i) => `echo ${i}`).join('\n'));
      expect(await textHeight()).toBeCloseTo(6 * lineHeight, 0);
      await field.fill('wc -w -l');
      await card.getByRole('button', { name: 'Run' }).click();

      const rows = p.page.locator('.progress li');
      await expect.poll(() => rows.allTextContents()).toEqual([
        expect.stringContaining('count the words'),
        expect.stringContaining('cat'),
      ]);
      expect(await rows.nth(0).textContent()).toContain('running');
      await p.page.evaluate(() => (window as unknown as { __releaseCommands(): void }).__releaseCommands());
      await expect.poll(() => rows.nth(1).textContent()).toContain('running');
      expect(await rows.nth(0).textContent()).toContain('done');
      await p.page.evaluate(() => (window as unknown as { __releaseCommands(): void }).__releaseCommands());
      await expect.poll(() => resultText(p.page).textContent()).toBe('cat:wc -w -l:one two');
    });
  });
});

describe('long and right-to-left text', () => {
  const lines = (from: number, count: number) => Array.from({ length: count }, (_, i) => ({ type: 'delta', text: `line ${from + i}\n` }));
  const scroll = (page: Page) =>
    page.locator('.result').evaluate((box) => ({ top: box.scrollTop, end: box.scrollHeight - box.clientHeight }));

  it('follows the streamed text to its end unless the user scrolled up, and again once they scroll back down', async () => {
    await withPanel({}, async (p) => {
      await openWithSelection(p, 1, 'write a lot');
      await p.page.keyboard.press('Enter');
      await expect.poll(async () => (await fakeState(p.page)).streams.length).toBe(1);
      await pushEvents(p.page, 0, lines(0, 40));
      await expect.poll(() => resultText(p.page).textContent()).toContain('line 39');
      await settle(p.page);
      const first = await scroll(p.page);
      expect(first.end).toBeGreaterThan(100);
      expect(first.top).toBeCloseTo(first.end, 0);

      await p.page.locator('.result').evaluate((box) => box.scrollTo(0, 40));
      await settle(p.page);
      await pushEvents(p.page, 0, lines(40, 20));
      await expect.poll(() => resultText(p.page).textContent()).toContain('line 59');
      await settle(p.page);
      expect((await scroll(p.page)).top).toBe(40);

      await p.page.locator('.result').evaluate((box) => box.scrollTo(0, box.scrollHeight));
      await settle(p.page);
      await pushEvents(p.page, 0, lines(60, 20));
      await expect.poll(() => resultText(p.page).textContent()).toContain('line 79');
      await settle(p.page);
      const last = await scroll(p.page);
      expect(last.top).toBeCloseTo(last.end, 0);
    });
  });

  it('lays out each text in its own direction in the input, the result and the history', async () => {
    const arabic = 'مرحبا بالعالم.';
    const hebrew = 'שלום עולם.';
    const history = [
      { id: 'h1', ts: Date.now(), templateId: 'fix', input: 'x', output: hebrew },
      { id: 'h2', ts: Date.now(), templateId: 'fix', input: 'y', output: 'Hello world.' },
    ];
    const direction = (page: Page, selector: string) => page.locator(selector).evaluate((element) => getComputedStyle(element).direction);
    await withPanel({ history }, async (p) => {
      await openWithSelection(p, 1, arabic);
      expect(await direction(p.page, 'textarea.input')).toBe('rtl');
      await answerWith(p.page, hebrew);
      await p.page.keyboard.press('Enter');
      await expect.poll(() => resultText(p.page).textContent()).toBe(hebrew);
      expect(await direction(p.page, '.result .text')).toBe('rtl');
      await p.page.keyboard.press('Control+h');
      await p.page.locator('#history-row-h1').waitFor();
      expect(await direction(p.page, '#history-row-h1 .output')).toBe('rtl');
      expect(await direction(p.page, '#history-row-h2 .output')).toBe('ltr');
      await p.page.keyboard.press('Escape');
      await input(p.page).fill('Plain English');
      expect(await direction(p.page, 'textarea.input')).toBe('ltr');
    });
  });
});

describe('appearance and hints', () => {
  it('applies the theme, accent and glass values of the configuration', async () => {
    await withPanel({ config: { theme: 'light', accent: 'verdigris', glassIntensity: 0.4 } }, async (p) => {
      await p.open(1);
      const style = await p.page.locator('main.sheet').evaluate((el) => {
        const s = getComputedStyle(el);
        return {
          layers: s.backgroundImage,
          clips: s.backgroundClip,
          material: s.backgroundColor,
          frame: s.borderTopWidth,
          filter: s.backdropFilter,
          accent: s.getPropertyValue('--accent'),
          light: el.classList.contains('light'),
        };
      });
      // Opaque inside, the glass on the frame.
      expect(style).toEqual({
        layers: 'linear-gradient(rgb(245, 241, 234), rgb(245, 241, 234)), linear-gradient(rgba(245, 241, 234, 0.35), rgba(245, 241, 234, 0.35)), none',
        clips: 'padding-box, border-box, border-box',
        material: 'rgba(245, 241, 234, 0.9)',
        frame: '6px',
        filter: 'blur(18px) saturate(1.3)',
        accent: '#3f7a5c',
        light: true,
      });
    });
  });

  it('offers the soft hint when untrusted at opening and the warning after a failed capture', async () => {
    await withPanel({ axTrusted: false }, async (p) => {
      await p.open(1, { capturePending: true });
      const soft = p.page.getByRole('button', { name: ACCESS_TEXTS.panelSoftHint });
      await soft.waitFor();
      await p.page.getByRole('button', { name: 'Dismiss' }).click();
      expect(await soft.count()).toBe(0);

      await p.selectionReady(1, null, false);
      const warning = p.page.getByRole('alert');
      await warning.waitFor();
      expect(await warning.textContent()).toContain(ACCESS_TEXTS.panelWarningTitle);
      expect((await warning.getByRole('button').allTextContents()).map((t) => t.trim())).toEqual([ACCESS_TEXTS.openSettings, "Don't show again"]);
      await warning.getByRole('button', { name: "Don't show again" }).click();
      expect(await warning.count()).toBe(0);
      await expect.poll(async () => ((await storedJson(p.page, 'quillet-dev-config')) as { axHintDismissedForever?: boolean } | null)?.axHintDismissedForever).toBe(true);
    });
  });
});
