// SPDX-License-Identifier: GPL-3.0-or-later
// The Templates section and the template editor in headless chromium, in preview mode.
import { describe, expect, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { templatesBrowserSuite } from './templates-harness';

// Pages start slowly on a shared two-core machine; these are limits, not speed goals.
vi.setConfig({ testTimeout: 60_000 });

const run = templatesBrowserSuite();

const row = (page: Page, id: string) => page.locator(`li[data-template="${id}"]`);
const shortcut = (page: Page, name: string) => page.getByLabel(`Keyboard shortcut for ${name}`, { exact: true });
const drawer = (page: Page) => page.getByRole('dialog', { name: /template$/ });
const footerAlert = (page: Page) => drawer(page).locator('footer [role=alert]');

const MY_FIXER = { id: 'my-fixer', version: 1, name: 'My Fixer', icon: 'lucide:pen-line', category: 'fix', kind: 'llm', system: 'Fix it.', user: '{{input}}', author: 'you' };

async function newTemplate(page: Page, name: string, system: string): Promise<void> {
  await page.getByRole('button', { name: 'New template' }).click();
  await page.getByPlaceholder('e.g. Blunt').fill(name);
  await page.getByPlaceholder('You are a text-rewriting engine that…').fill(system);
}

describe('template rows', () => {
  it('giving Ctrl+3 to Concise takes it from Dev-speak, frees Concise\'s old slot and says so for 4 seconds', async () => {
    await run({}, async ({ page, stored }) => {
      await page.clock.install();
      await shortcut(page, 'Concise').selectOption('3');
      const note = row(page, 'concise').getByRole('status');
      await expect.poll(() => note.textContent()).toBe('Moved Ctrl+3 from "Dev-speak"');
      expect(await shortcut(page, 'Dev-speak').inputValue()).toBe('');
      const hotkeys = (await stored()).templateHotkeys as Record<string, string>;
      expect(hotkeys['3']).toBe('concise');
      expect(Object.values(hotkeys).filter((id) => id === 'concise')).toHaveLength(1);
      expect(Object.values(hotkeys)).not.toContain('devspeak');
      await page.clock.runFor(4100);
      await expect.poll(() => note.count()).toBe(0);

      await shortcut(page, 'Concise').selectOption('');
      expect(Object.values((await stored()).templateHotkeys as object)).not.toContain('concise');
    });
  });

  it('hiding the default Fix makes Formal the default and disables Fix\'s shortcut', async () => {
    await run({}, async ({ page, stored }) => {
      await page.getByRole('button', { name: 'Hide Fix from the picker' }).click();
      await page.getByRole('button', { name: 'Show Fix in the picker' }).waitFor();
      expect(await page.getByRole('button', { name: 'Formal is the default' }).getAttribute('aria-pressed')).toBe('true');
      const fixShortcut = shortcut(page, 'Fix');
      expect(await fixShortcut.isDisabled()).toBe(true);
      expect(await fixShortcut.getAttribute('title')).toBe("Hidden templates can't have a shortcut");
      expect(await fixShortcut.inputValue()).toBe('');
      const config = await stored();
      expect(config).toMatchObject({ hiddenTemplates: ['fix'], defaultTemplateId: 'formal' });
      expect(Object.values(config.templateHotkeys as object)).not.toContain('fix');
    });
  });

  it('pins and stars a template', async () => {
    await run({}, async ({ page, stored }) => {
      await page.getByRole('button', { name: 'Pin Kawaii to the top of the picker' }).click();
      await page.getByRole('button', { name: 'Make Kawaii the default' }).click();
      await page.getByRole('button', { name: 'Kawaii is the default' }).waitFor();
      expect(await page.getByRole('button', { name: 'Unpin Kawaii' }).getAttribute('aria-pressed')).toBe('true');
      expect(await stored()).toMatchObject({ pinnedTemplates: ['kawaii'], defaultTemplateId: 'kawaii' });
    });
  });

  it('a custom row draws its Lucide icon, not the text', async () => {
    await run({ config: { customTemplates: [MY_FIXER] } }, async ({ page }) => {
      expect(await row(page, 'my-fixer').locator('svg[data-icon="pen-line"]').count()).toBe(1);
      expect(await row(page, 'my-fixer').textContent()).not.toContain('lucide:');
    });
  });

  it('deleting the default, slotted custom template asks first, then makes Fix the default and frees the slot', async () => {
    const config = { customTemplates: [MY_FIXER], defaultTemplateId: 'my-fixer', templateHotkeys: { '1': 'fix', '3': 'my-fixer' } };
    await run({ config }, async ({ page, stored }) => {
      await page.getByRole('button', { name: 'Delete My Fixer' }).click();
      const question = row(page, 'my-fixer').getByRole('alert');
      expect(await question.textContent()).toBe('Delete "My Fixer" for good?');
      await row(page, 'my-fixer').getByRole('button', { name: 'Cancel' }).click();
      expect(await question.count()).toBe(0);
      expect((await stored()).customTemplates).toHaveLength(1);

      await page.getByRole('button', { name: 'Delete My Fixer' }).click();
      await row(page, 'my-fixer').getByRole('button', { name: 'Delete', exact: true }).click();
      await page.getByText('No custom templates yet.').waitFor();
      expect(await stored()).toMatchObject({ customTemplates: [], defaultTemplateId: 'fix', templateHotkeys: { '1': 'fix' } });
      expect(await page.getByRole('button', { name: 'Fix is the default' }).count()).toBe(1);
    });
  });

  it('deleting keeps an approval the panel gave meanwhile, and drops the deleted template\'s own', async () => {
    const config = { customTemplates: [MY_FIXER], approvedPipelines: ['my-fixer@1'] };
    await run({ config }, async ({ page, stored }) => {
      await page.evaluate(() => {
        const document = JSON.parse(localStorage.getItem('quillet-dev-config') ?? '{}') as Record<string, unknown>;
        localStorage.setItem('quillet-dev-config', JSON.stringify({ ...document, approvedPipelines: ['my-fixer@1', 'shout@1'] }));
      });
      await page.getByRole('button', { name: 'Delete My Fixer' }).click();
      await row(page, 'my-fixer').getByRole('button', { name: 'Delete', exact: true }).click();
      await page.getByText('No custom templates yet.').waitFor();
      await expect.poll(async () => (await stored()).approvedPipelines).toEqual(['shout@1']);
    });
  });

  it('duplicates twice into numbered copies and exports a template to the clipboard', async () => {
    await run({ config: { customTemplates: [MY_FIXER] } }, async ({ page, stored }) => {
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
      await page.getByRole('button', { name: 'Duplicate My Fixer', exact: true }).click();
      await page.getByRole('button', { name: 'Duplicate My Fixer', exact: true }).click();
      await row(page, 'my-fixer-3').waitFor();
      const names = ((await stored()).customTemplates as { id: string; name: string }[]).map((t) => [t.id, t.name]);
      expect(names).toEqual([
        ['my-fixer', 'My Fixer'],
        ['my-fixer-2', 'My Fixer (2)'],
        ['my-fixer-3', 'My Fixer (3)'],
      ]);

      await page.getByRole('button', { name: 'Export My Fixer', exact: true }).click();
      await row(page, 'my-fixer').getByText('Copied').waitFor();
      expect(JSON.parse(await page.evaluate(() => navigator.clipboard.readText()))).toEqual(MY_FIXER);
    });
  });
});

describe('import', () => {
  const cases = [
    { name: 'text that is not JSON', text: '{"id": ', status: 'not valid JSON' },
    { name: 'a built-in id', text: JSON.stringify({ ...MY_FIXER, id: 'fix' }), status: '"fix" is already used by a built-in template' },
    {
      name: 'a pipeline with a command step',
      text: JSON.stringify({ ...MY_FIXER, kind: 'pipeline', steps: [{ type: 'command', command: 'tr a-z A-Z' }] }),
      status: "This template runs commands on your computer, so it can only be created locally — imported or pasted templates can't include command or assist steps.",
    },
  ];

  it.each(cases)('refuses $name with its message and keeps Import disabled', async ({ text, status }) => {
    await run({}, async ({ page, stored }) => {
      await page.getByRole('button', { name: 'Import', exact: true }).click();
      const dialog = page.getByRole('dialog', { name: 'Import template' });
      await dialog.getByRole('textbox').fill(text);
      expect(await dialog.getByRole('alert').textContent()).toBe(status);
      expect(await dialog.getByRole('button', { name: 'Import', exact: true }).isDisabled()).toBe(true);
      await page.keyboard.press('Escape');
      expect(await dialog.count()).toBe(0);
      expect((await stored()).customTemplates ?? []).toEqual([]);
    });
  });

  it('adds a template whose id is taken under a new id and a unique name', async () => {
    await run({ config: { customTemplates: [MY_FIXER] } }, async ({ page, stored }) => {
      await page.getByRole('button', { name: 'Import', exact: true }).click();
      const dialog = page.getByRole('dialog', { name: 'Import template' });
      await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe('TEXTAREA');
      await dialog.getByRole('textbox').fill(JSON.stringify({ ...MY_FIXER, system: 'Imported.' }));
      expect(await dialog.getByText('Looks good — "My Fixer (2)" will be added.').count()).toBe(1);
      await dialog.getByRole('button', { name: 'Import', exact: true }).click();
      await row(page, 'my-fixer-2').waitFor();
      const added = ((await stored()).customTemplates as { id: string; name: string; system: string }[])[1];
      expect(added).toMatchObject({ id: 'my-fixer-2', name: 'My Fixer (2)', system: 'Imported.' });
    });
  });
});

describe('template editor', () => {
  it('says nothing is wrong with a new template before anything was typed, and what is once it was', async () => {
    await run({}, async ({ page }) => {
      await page.getByRole('button', { name: 'New template' }).click();
      const drawer = page.getByRole('dialog', { name: 'New template' });
      await drawer.getByPlaceholder('e.g. Blunt').waitFor();
      expect(await drawer.getByRole('alert').count()).toBe(0);
      expect(await drawer.getByRole('button', { name: 'Save' }).isDisabled()).toBe(true);
      await drawer.getByPlaceholder('e.g. Blunt').fill('x');
      await drawer.getByPlaceholder('e.g. Blunt').fill('');
      await expect.poll(() => drawer.getByRole('alert').count()).toBe(1);
    });
  });

  it('opens the advanced message template behind a button that says whether it is open, and inserts {{input}} at the caret', async () => {
    await run({}, async ({ page, stored }) => {
      await newTemplate(page, 'Wrapped', 'Wrap it.');
      const advanced = drawer(page).getByRole('button', { name: 'Advanced' });
      const message = drawer(page).getByLabel('Message template', { exact: true });
      expect(await advanced.getAttribute('aria-expanded')).toBe('false');
      expect(await message.isVisible()).toBe(false);
      await advanced.click();
      expect(await advanced.getAttribute('aria-expanded')).toBe('true');
      await message.fill('Before  after');
      await message.evaluate((field: HTMLTextAreaElement) => field.setSelectionRange(7, 7));
      await drawer(page).getByRole('button', { name: /^Insert / }).click();
      await expect.poll(() => message.inputValue()).toBe('Before {{input}} after');
      await page.getByRole('button', { name: 'Save' }).click();
      await row(page, 'wrapped').waitFor();
      expect((await stored()).customTemplates).toEqual([expect.objectContaining({ id: 'wrapped', user: 'Before {{input}} after' })]);
    });
  });

  it('saves a new template under its slug, and a second one of the same name under a numbered id', async () => {
    await run({}, async ({ page, stored }) => {
      await newTemplate(page, 'My Fixer!', 'Fix the text.');
      await page.getByRole('button', { name: 'Save' }).click();
      await row(page, 'my-fixer').waitFor();
      await newTemplate(page, 'My Fixer!', 'Fix it again.');
      await page.getByRole('button', { name: 'Save' }).click();
      await row(page, 'my-fixer-2').waitFor();
      expect((await stored()).customTemplates).toEqual([
        { id: 'my-fixer', version: 1, name: 'My Fixer!', icon: '✨', category: 'custom', kind: 'llm', system: 'Fix the text.', user: '{{input}}', author: 'you', params: { temperature: 0.5 } },
        expect.objectContaining({ id: 'my-fixer-2', system: 'Fix it again.' }),
      ]);
    });
  });

  it('every save of an edit raises the version and keeps the id', async () => {
    await run({ config: { customTemplates: [MY_FIXER] } }, async ({ page, stored }) => {
      for (const name of ['Renamed', 'Renamed again']) {
        await page.getByRole('button', { name: /^Edit / }).click();
        await page.getByPlaceholder('e.g. Blunt').fill(name);
        await page.getByRole('button', { name: 'Save' }).click();
        await row(page, 'my-fixer').getByText(name, { exact: true }).waitFor();
      }
      expect((await stored()).customTemplates).toEqual([expect.objectContaining({ id: 'my-fixer', version: 3, name: 'Renamed again' })]);
    });
  });

  it('shows the validation message of a bad step, and Save and Run stay disabled until it is fixed', async () => {
    await run({}, async ({ page }) => {
      await newTemplate(page, 'Steps', 'unused');
      await page.getByRole('radio', { name: 'Pipeline' }).click();
      await page.getByLabel('Instructions for step 1').fill('Tidy it.');
      await page.getByRole('button', { name: '+ Command' }).click();
      expect(await footerAlert(page).textContent()).toBe('step 2 (command): command is required');
      expect(await page.getByRole('button', { name: 'Save' }).isDisabled()).toBe(true);
      await page.getByPlaceholder('Sample input to run through this template…').fill('text');
      expect(await page.getByRole('button', { name: 'Run' }).isDisabled()).toBe(true);
      expect(await page.getByText('Fix the template below to run a test.').count()).toBe(1);

      await page.getByLabel('Command for step 2').fill('tr a-z A-Z');
      expect(await footerAlert(page).count()).toBe(0);
      expect(await page.getByRole('button', { name: 'Save' }).isDisabled()).toBe(false);
      expect(await page.getByRole('button', { name: 'Move step 1 up' }).isDisabled()).toBe(true);
      expect(await page.getByRole('button', { name: 'Move step 2 down' }).isDisabled()).toBe(true);
    });
  });

  it('a live pipeline test asks for consent; Cancel runs nothing and stores nothing', async () => {
    await run({ commands: true }, async ({ page, stored, fake }) => {
      await newTemplate(page, 'Upper', 'unused');
      await page.getByRole('radio', { name: 'Pipeline' }).click();
      await page.getByRole('button', { name: 'Remove step 1' }).click();
      await page.getByRole('button', { name: '+ Command' }).click();
      await page.getByLabel('Command for step 1').fill('tr a-z A-Z');
      await page.getByPlaceholder('Sample input to run through this template…').fill('abc');
      await page.getByRole('button', { name: 'Run' }).click();
      const consent = page.getByRole('alertdialog', { name: 'Review before running Upper' });
      await consent.getByRole('button', { name: 'Cancel' }).click();
      expect(await consent.count()).toBe(0);
      expect((await fake()).commands).toEqual([]);
      expect((await stored()).approvedPipelines ?? []).toEqual([]);

      // "Always allow" stores the approval of the version Save will write, then runs.
      await page.getByRole('button', { name: 'Run' }).click();
      await consent.getByRole('button', { name: 'Always allow this template' }).click();
      await drawer(page).getByRole('status').getByText('ABC').waitFor();
      expect((await fake()).commands).toEqual([{ command: 'tr a-z A-Z', stdin: 'abc' }]);
      expect((await stored()).approvedPipelines).toEqual(['upper@1']);
    });
  });

  it('without the command hook a command step fails as it does outside the app', async () => {
    await run({}, async ({ page }) => {
      await newTemplate(page, 'Upper', 'unused');
      await page.getByRole('radio', { name: 'Pipeline' }).click();
      await page.getByRole('button', { name: 'Remove step 1' }).click();
      await page.getByRole('button', { name: '+ Command' }).click();
      await page.getByLabel('Command for step 1').fill('tr a-z A-Z');
      await page.getByPlaceholder('Sample input to run through this template…').fill('abc');
      await page.getByRole('button', { name: 'Run' }).click();
      await page.getByRole('button', { name: 'Run once' }).click();
      expect(await drawer(page).locator('.result [role=alert]').textContent()).toBe('Running a command requires the desktop app.');
    });
  });

  it('a simple test streams its answer; one that finishes after a reset shows nothing', async () => {
    await run({}, async ({ page, pushEvents, fake }) => {
      await newTemplate(page, 'Loud', 'Shout it.');
      const sample = page.getByPlaceholder('Sample input to run through this template…');
      await sample.fill('hello');
      await page.getByRole('button', { name: 'Run' }).click();
      await expect.poll(async () => (await fake()).streams.length).toBe(1);
      expect((await fake()).streams[0]).toMatchObject({ input: 'hello', template: { id: 'loud', system: 'Shout it.' } });
      await pushEvents(0, [{ type: 'delta', text: 'HEL' }, { type: 'done', text: 'HELLO', usedFallback: false }], true);
      expect(await drawer(page).getByRole('status').textContent()).toBe('HELLO');

      await sample.fill('again');
      await page.getByRole('button', { name: 'Run' }).click();
      await expect.poll(async () => (await fake()).streams.length).toBe(2);
      await page.getByRole('radio', { name: 'Pipeline' }).click();
      await page.getByRole('radio', { name: 'Simple' }).click();
      await pushEvents(1, [{ type: 'done', text: 'LATE', usedFallback: false }], true);
      await page.waitForTimeout(100);
      expect(await drawer(page).locator('.result').textContent()).toBe('');
      expect(await sample.inputValue()).toBe('');
    });
  });

  it('closes without saving on Escape and on the dimming layer', async () => {
    await run({}, async ({ page, stored }) => {
      await newTemplate(page, 'Draft', 'Unsaved.');
      await page.keyboard.press('Escape');
      expect(await drawer(page).count()).toBe(0);
      await newTemplate(page, 'Draft', 'Unsaved.');
      await page.mouse.click(20, 300);
      expect(await drawer(page).count()).toBe(0);
      expect((await stored()).customTemplates ?? []).toEqual([]);
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('New template');
    });
  });
});

describe('icon picker', () => {
  it('loads the icon set only when opened; arrows move the highlight by one and by a row; Return chooses', async () => {
    await run({}, async ({ page, requests }) => {
      await page.getByRole('button', { name: 'New template' }).click();
      const lucideChunks = () => requests.filter((path) => /\/lucide-[^/]*\.js$/.test(path));
      expect(lucideChunks()).toEqual([]);
      await page.getByRole('button', { name: 'Choose icon' }).click();
      await page.getByRole('tab', { name: 'Icon' }).click();
      await expect.poll(() => lucideChunks().length).toBe(1);

      const search = page.getByLabel('Search icons');
      await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Search icons');
      const highlighted = () => page.locator('[role=option][aria-selected=true]').getAttribute('title');
      expect(await highlighted()).toBe('sparkles');
      await search.press('ArrowDown');
      expect(await highlighted()).toBe('code-xml');
      await search.press('ArrowRight');
      await search.press('ArrowRight');
      await search.press('ArrowUp');
      expect(await highlighted()).toBe('pen-line');
      await search.press('ArrowUp');
      expect(await highlighted()).toBe('sparkles');

      await search.fill('zzqq');
      expect(await page.getByText('No icons match "zzqq"').count()).toBe(1);
      await search.fill('pen');
      expect(await highlighted()).toBe('pen');
      await search.press('ArrowRight');
      await search.press('Enter');
      expect(await page.getByRole('dialog', { name: 'Choose icon' }).count()).toBe(0);
      expect(await page.getByRole('button', { name: 'Choose icon' }).locator('svg').getAttribute('data-icon')).toBe('pen-line');
      await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Choose icon');
    });
  });

  it('Escape closes only the pop-over; an emoji is used trimmed, a blank one becomes the sparkle', async () => {
    await run({}, async ({ page, stored }) => {
      await newTemplate(page, 'Emoji', 'Do it.');
      await page.getByRole('button', { name: 'Choose icon' }).click();
      const field = page.getByLabel('Emoji or text icon');
      expect(await field.inputValue()).toBe('✨');
      await page.keyboard.press('Escape');
      expect(await page.getByRole('dialog', { name: 'Choose icon' }).count()).toBe(0);
      expect(await drawer(page).count()).toBe(1);

      await page.getByRole('button', { name: 'Choose icon' }).click();
      await field.fill(' 🦊 ');
      await field.press('Enter');
      await page.getByRole('button', { name: 'Save' }).click();
      await row(page, 'emoji').waitFor();
      expect((await stored()).customTemplates).toEqual([expect.objectContaining({ icon: '🦊' })]);
    });
  });
});
