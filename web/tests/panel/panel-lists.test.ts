// SPDX-License-Identifier: GPL-3.0-or-later
// The template picker and the history list of the panel page, in headless chromium.
import { describe, expect, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { fakeState, panelBrowserSuite, settle, type PanelPage, type PanelSetup } from './harness';

// Pages start slowly on a shared two-core machine; these are limits, not speed goals.
vi.setConfig({ testTimeout: 60_000 });

const runPanel = panelBrowserSuite();

const withPanel = (setup: PanelSetup, body: (p: PanelPage) => Promise<void>) =>
  runPanel(setup, body, 1);

const picker = (page: Page) => page.getByRole('listbox', { name: 'Templates' });
const rowNames = (page: Page) => picker(page).locator('[role=option] .name').allTextContents();
const highlightedName = (page: Page) => picker(page).locator('.row.highlighted .name').textContent();
const chipName = (page: Page) => page.locator('.chip-name').textContent();

describe('template picker', () => {
  it('filters by name prefix in any case, shows the filter line, and Backspace restores the list', async () => {
    await withPanel({}, async ({ page }) => {
      await page.getByRole('button', { name: 'Fix' }).click();
      await picker(page).waitFor();
      const all = await rowNames(page);
      expect(all).toHaveLength(12);
      await page.keyboard.type('cO');
      expect(await page.locator('.filter-line').textContent()).toBe('Matching "cO"');
      expect(await rowNames(page)).toEqual(['Concise', 'Corporate jargon']);
      expect(await page.locator('textarea.input').inputValue()).toBe(''); // keys went to the picker
      await page.keyboard.press('Backspace');
      await page.keyboard.press('Backspace');
      expect(await page.locator('.filter-line').count()).toBe(0);
      expect(await rowNames(page)).toEqual(all);
    });
  });

  it('groups pinned templates first, never twice, leaves hidden ones out, and shows badges and the active dot', async () => {
    const config = {
      pinnedTemplates: ['kawaii', 'formal', 'concise'],
      hiddenTemplates: ['concise', 'devspeak'],
      templateHotkeys: { '1': 'kawaii', '2': 'fix' },
    };
    await withPanel({ config }, async ({ page }) => {
      await page.keyboard.press('Control+t');
      const groups = await picker(page)
        .locator('[role=group]')
        .evaluateAll((list) =>
          list.map((g) => [g.querySelector('.heading')?.textContent, [...g.querySelectorAll('.name')].map((n) => n.textContent)]),
        );
      expect(groups).toEqual([
        ['Pinned', ['Kawaii', 'Formal']],
        ['Fix', ['Fix']],
        ['Professional', ['Diplomatic']],
        ['Rework', ['Expand', 'Translate']],
        ['Fun', ['Ancient tone', 'Corporate jargon', 'Emojicrypt', 'SHOUT']],
      ]);
      const kawaii = picker(page).locator('[data-template-id=kawaii]');
      expect(await kawaii.locator('kbd').textContent()).toBe('Ctrl+1');
      expect(await kawaii.getByRole('img', { name: 'Pinned' }).count()).toBe(1);
      const fix = picker(page).locator('[data-template-id=fix]');
      expect(await fix.getAttribute('aria-selected')).toBe('true');
      expect(await fix.locator('.active-dot').count()).toBe(1);
      expect(await picker(page).locator('[aria-selected=true]').count()).toBe(1);
      expect(await page.locator('.chip').getAttribute('aria-expanded')).toBe('true');
    });
  });

  it('moves the highlight with the arrows, Page Down, Home and End, stopping at the ends; Return picks', async () => {
    const visible = ['fix', 'formal', 'devspeak'];
    const hidden = ['diplomatic', 'concise', 'expand', 'translate', 'kawaii', 'ancient', 'corporate', 'emojicrypt', 'shout'];
    await withPanel({ config: { hiddenTemplates: hidden } }, async ({ page }) => {
      await page.keyboard.press('Control+t');
      expect(await rowNames(page)).toEqual(['Fix', 'Formal', 'Dev-speak']);
      expect(visible).toHaveLength(3);
      expect(await highlightedName(page)).toBe('Fix'); // the active template
      await page.keyboard.press('ArrowUp');
      expect(await highlightedName(page)).toBe('Fix');
      await page.keyboard.press('ArrowDown');
      expect(await highlightedName(page)).toBe('Formal');
      // The input keeps the focus and names the highlighted row to a screen reader.
      const input = page.getByRole('textbox', { name: 'Text to transform' });
      expect(await input.evaluate((field) => field === document.activeElement)).toBe(true);
      const active = await input.getAttribute('aria-activedescendant');
      expect(await page.locator(`[id="${active}"]`).getAttribute('data-template-id')).toBe('formal');
      expect(await input.getAttribute('aria-controls')).toBe(await picker(page).getAttribute('id'));
      await page.keyboard.press('PageDown');
      expect(await highlightedName(page)).toBe('Dev-speak');
      await page.keyboard.press('Home');
      expect(await highlightedName(page)).toBe('Fix');
      await page.keyboard.press('End');
      await page.keyboard.press('ArrowUp');
      expect(await highlightedName(page)).toBe('Formal');
      await page.keyboard.press('Enter');
      expect(await picker(page).count()).toBe(0);
      expect(await chipName(page)).toBe('Formal');
      expect(await page.evaluate(() => document.activeElement?.classList.contains('input'))).toBe(true);
      expect((await fakeState(page)).streams).toEqual([]); // choosing while idle does not run
    });
  });

  it('keeps the highlighted row when the filter widens again and the row is still listed', async () => {
    await withPanel({}, async ({ page }) => {
      await page.keyboard.press('Control+t');
      expect(await highlightedName(page)).toBe('Fix');
      await page.keyboard.type('co');
      expect(await highlightedName(page)).toBe('Concise'); // Fix is filtered out
      await page.keyboard.press('Backspace');
      await page.keyboard.press('Backspace');
      expect(await highlightedName(page)).toBe('Concise');
    });
  });

  it('reads "No matching templates" when nothing matches, and Return then picks nothing', async () => {
    await withPanel({}, async ({ page }) => {
      await page.keyboard.press('Control+t');
      await page.keyboard.type('zz');
      expect(await page.locator('.picker .empty').textContent()).toBe('No matching templates');
      await page.keyboard.press('Enter');
      expect(await page.locator('.picker').count()).toBe(1);
      expect(await chipName(page)).toBe('Fix');
    });
  });

  it('highlights a row under the pointer and picks it on click', async () => {
    await withPanel({}, async ({ page }) => {
      await page.locator('.chip').click();
      const row = picker(page).locator('[data-template-id=translate]');
      await row.hover();
      expect(await highlightedName(page)).toBe('Translate');
      await row.click();
      expect(await chipName(page)).toBe('Translate');
      expect(await page.locator('.chip').getAttribute('aria-expanded')).toBe('false');
    });
  });
});

describe('history list', () => {
  const MINUTE = 60_000;
  const DAY = 24 * 60 * MINUTE;

  function entries(now: number) {
    return [
      { id: 'e1', ts: now - 10_000, templateId: 'fix', input: 'a', output: 'Fixed text' },
      { id: 'e2', ts: now - 100_000, templateId: 'gone-template', input: 'b', output: '\n   Second line first\nthird' },
      { id: 'e3', ts: now - 32 * DAY, templateId: 'kawaii', input: 'c', output: '  \n \n' },
      { id: 'e4', ts: now - 345 * DAY, templateId: 'formal', input: 'd', output: 'Old one' },
    ];
  }

  async function openHistory(p: PanelPage): Promise<void> {
    await p.page.keyboard.press('Control+h');
    await p.page.getByRole('listbox', { name: 'Transform history' }).waitFor();
    await expect.poll(() => p.page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Transform history');
  }

  it('shows each entry with its icon, relative time and first non-blank line', async () => {
    await withPanel({ history: entries(Date.now()) }, async (p) => {
      await openHistory(p);
      const rows = await p.page.locator('.history [role=option]').evaluateAll((list) =>
        list.map((row) => ({
          id: row.id,
          icon: row.querySelector('svg')?.getAttribute('data-icon') ?? row.querySelector('.template-icon-text')?.textContent,
          when: row.querySelector('.when')?.textContent,
          line: row.querySelector('.output')?.textContent,
        })),
      );
      expect(rows).toEqual([
        { id: 'history-row-e1', icon: 'pen-line', when: 'just now', line: 'Fixed text' },
        { id: 'history-row-e2', icon: '✨', when: '2m ago', line: 'Second line first' },
        { id: 'history-row-e3', icon: 'heart', when: '1mo ago', line: '' },
        { id: 'history-row-e4', icon: 'briefcase', when: '1y ago', line: 'Old one' },
      ]);
      expect(await p.page.locator('.history-button').getAttribute('aria-expanded')).toBe('true');
    });
  });

  it('moves with the keys, re-copies with Return, pastes with Ctrl+Return', async () => {
    await withPanel({ history: entries(Date.now()) }, async (p) => {
      await openHistory(p);
      const list = p.page.getByRole('listbox', { name: 'Transform history' });
      expect(await list.getAttribute('aria-activedescendant')).toBe('history-row-e1');
      await p.page.keyboard.press('ArrowDown');
      await p.page.keyboard.press('ArrowDown');
      await p.page.keyboard.press('ArrowUp');
      expect(await list.getAttribute('aria-activedescendant')).toBe('history-row-e2');
      expect(await p.page.locator('#history-row-e2').getAttribute('aria-selected')).toBe('true');
      await p.page.keyboard.press('Enter');
      expect((await fakeState(p.page)).clipboard).toBe('\n   Second line first\nthird');
      expect(await p.page.locator('#history-row-e2 .copied').textContent()).toBe('Copied');
      await expect.poll(() => p.page.locator('.live').first().textContent()).toBe('Copied');
      await p.page.keyboard.press('End');
      expect(await list.getAttribute('aria-activedescendant')).toBe('history-row-e4');
      await p.page.keyboard.press('Home');
      await p.page.keyboard.press('Control+Enter');
      await expect.poll(async () => (await fakeState(p.page)).pastes).toEqual(['Fixed text']);
      expect((await fakeState(p.page)).hides).toBe(1);
    });
  });

  it('re-copies a clicked row; a re-copied text is not offered again as clipboard prefill', async () => {
    await withPanel({ history: entries(Date.now()), config: { prefillFrom: 'clipboard' } }, async (p) => {
      await openHistory(p);
      await p.page.locator('#history-row-e4').click();
      expect((await fakeState(p.page)).clipboard).toBe('Old one');
      await p.open(2);
      await settle(p.page);
      expect(await p.inputValue()).toBe('');
      expect(await p.page.getByRole('listbox', { name: 'Transform history' }).count()).toBe(0); // an opening closes it
    });
  });

  it('Escape closes only the list and gives the input the focus; a second Escape dismisses', async () => {
    await withPanel({}, async (p) => {
      await p.page.locator('.history-button').click();
      await expect.poll(() => p.page.locator('.empty').textContent()).toBe(
        'No history yet — your last 20 transforms will show up here.',
      );
      await p.page.keyboard.press('Escape');
      expect(await p.page.locator('.empty').count()).toBe(0);
      expect(await p.page.evaluate(() => document.activeElement?.classList.contains('input'))).toBe(true);
      expect((await fakeState(p.page)).hides).toBe(0);
      await p.page.keyboard.press('Escape');
      expect((await fakeState(p.page)).hides).toBe(1);
    });
  });

  it('Ctrl+T and Ctrl+H replace one list by the other', async () => {
    await withPanel({}, async ({ page }) => {
      await page.keyboard.press('Control+h');
      await page.locator('.empty').waitFor();
      await page.keyboard.press('Control+t');
      expect(await page.locator('.empty').count()).toBe(0);
      expect(await picker(page).count()).toBe(1);
      await page.keyboard.press('Control+h');
      expect(await picker(page).count()).toBe(0);
      await page.keyboard.press('Control+h');
      expect(await page.locator('.empty, .history').count()).toBe(0);
    });
  });
});
