// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page in headless chromium, in preview mode: the frame, General (capture
// diagnosis, hotkey recorder, launch at login, history), Appearance and About.
import { describe, expect, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { settingsBrowserSuite } from './harness';
import { ACCESS_TEXTS, noSettingsProgram } from '../../pages/shared/accessibility';
import { NOT_READY } from '../../pages/settings/diagnosis';

// Pages start slowly on a shared two-core machine; these are limits, not speed goals.
vi.setConfig({ testTimeout: 60_000 });

const withSettings = settingsBrowserSuite();

const recorder = (page: Page) => page.locator('button.hotkey');
const caps = (page: Page) => recorder(page).locator('kbd').allTextContents();
const alertText = (page: Page) => page.getByRole('alert').textContent();
const SHIFT_ALONE = "Add Ctrl, Alt, or Super — Shift alone can't be a global shortcut.";
const IN_USE = 'That combination is already in use.';

describe('frame', () => {
  it('lists six sections, marks the active one and starts each section afresh', () =>
    withSettings({}, async ({ page, section }) => {
      const nav = page.getByRole('navigation', { name: 'Settings sections' });
      expect((await nav.getByRole('button').allTextContents()).map((t) => t.trim())).toEqual([
        'General', 'Templates', 'Model', 'Appearance', 'Updates', 'About',
      ]);
      expect(await nav.getByRole('button', { name: 'General' }).getAttribute('aria-current')).toBe('page');

      await page.getByRole('button', { name: 'Clear history' }).click();
      await page.getByRole('button', { name: 'Cleared' }).waitFor();
      await section('Updates');
      expect(await nav.getByRole('button', { name: 'Updates' }).getAttribute('aria-current')).toBe('page');
      expect(await nav.getByRole('button', { name: 'General' }).getAttribute('aria-current')).toBeNull();
      await page.getByRole('button', { name: 'Check for updates' }).waitFor();
      await section('General');
      await page.getByRole('button', { name: 'Clear history' }).waitFor();

      // A section opens at its top, whatever the previous one was scrolled to.
      await page.setViewportSize({ width: 860, height: 360 });
      const content = page.locator('main.content');
      await content.evaluate((main) => main.scrollTo(0, main.scrollHeight));
      expect(await content.evaluate((main) => main.scrollTop)).toBeGreaterThan(100);
      await section('Appearance');
      await page.getByRole('heading', { name: 'Appearance', level: 1 }).waitFor();
      expect(await content.evaluate((main) => main.scrollTop)).toBe(0);
    }));

  it('writes a dragged slider value when the window goes away before the quiet spell ends', () =>
    withSettings({ config: { glassIntensity: 0.7, hotkey: 'Alt+KeyQ' } }, async ({ page, context, section }) => {
      await section('Appearance');
      await page.getByRole('slider', { name: 'Panel translucency' }).evaluate((input: HTMLInputElement) => {
        input.value = '0.45';
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
      const url = page.url();
      await page.close({ runBeforeUnload: true });
      const again = await context.newPage();
      await again.goto(url);
      const stored = await again.evaluate(() => JSON.parse(localStorage.getItem('quillet-dev-config') ?? 'null'));
      expect(stored).toMatchObject({ glassIntensity: 0.45, hotkey: 'Alt+KeyQ' });
    }));
});

describe('capture diagnosis', () => {
  const found = { axTrusted: true, axResult: 'found', fallbackAttempted: false, fallbackResult: 'notNeeded', durationMs: 3 };
  const viaFallback = (fallbackResult: string, axResult = 'error') => ({ ...found, axResult, fallbackAttempted: true, fallbackResult });
  const cases: { diagnosis: unknown; line: string }[] = [
    { diagnosis: null, line: 'Not tested yet — press your hotkey over some selected text, or use Test now.' },
    { diagnosis: 'not an object', line: 'Not tested yet — press your hotkey over some selected text, or use Test now.' },
    { diagnosis: [found], line: 'Not tested yet — press your hotkey over some selected text, or use Test now.' },
    { diagnosis: { ...found, axTrusted: false }, line: NOT_READY },
    { diagnosis: { axResult: 'found' }, line: NOT_READY },
    { diagnosis: found, line: 'Working — the last attempt read your selection directly.' },
    { diagnosis: { ...found, axResult: 'empty' }, line: 'Working — the frontmost app reported a focused field with nothing selected.' },
    { diagnosis: viaFallback('success', 'timeout'), line: "Frontmost app didn't expose a selection directly; clipboard fallback used." },
    { diagnosis: viaFallback('noChange'), line: "Frontmost app didn't respond to the clipboard fallback — it may not support Ctrl+C here." },
    { diagnosis: viaFallback('emptyAfterChange'), line: 'Clipboard fallback ran but came back empty.' },
    { diagnosis: viaFallback('skippedSelfFrontmost'), line: 'Quillet itself was frontmost when this ran — nothing to capture.' },
    { diagnosis: viaFallback('skippedNoFrontmost'), line: "Couldn't tell which app was frontmost, so no fallback was attempted." },
    { diagnosis: viaFallback('eventError'), line: "Couldn't send the copy keystroke on this computer." },
    {
      diagnosis: { ...found, axResult: 'error', fallbackResult: 'skippedNoKeyboard' },
      line:
        "The frontmost app didn't expose a selection, and this Wayland session lets no app send the copy keystroke — " +
        'select text in an app with accessibility support.',
    },
    { diagnosis: viaFallback('notNeeded', 'timeout'), line: "The frontmost app didn't respond in time." },
    { diagnosis: viaFallback('notNeeded'), line: "The frontmost app doesn't expose a selection Quillet can read." },
  ];

  it('chooses the line by the first rule that applies, after each Test now', () =>
    withSettings({ diagnosis: null }, async ({ page, calls }) => {
      const line = page.getByTestId('capture-diagnosis');
      for (const c of cases) {
        await page.evaluate((d) => {
          (window as unknown as { __quilletDevCaptureDiag: () => unknown }).__quilletDevCaptureDiag = () => d;
        }, c.diagnosis);
        await page.getByRole('button', { name: 'Test now' }).click();
        await expect.poll(() => line.textContent(), { message: JSON.stringify(c.diagnosis) }).toBe(c.line);
        await page.getByRole('button', { name: 'Test now' }).waitFor();
      }
      expect((await calls()).filter((call) => call === 'capture_selection')).toHaveLength(cases.length);
    }));

  it('reads the diagnosis when the section is shown, and none without the hook', async () => {
    await withSettings({ diagnosis: found }, async ({ page }) => {
      await expect.poll(() => page.getByTestId('capture-diagnosis').textContent()).toBe(cases[5]?.line);
    });
    await withSettings({}, async ({ page }) => {
      await expect.poll(() => page.getByTestId('capture-diagnosis').textContent()).toBe(cases[0]?.line);
    });
  });

});

describe('accessibility support', () => {
  it('says it is ready and offers nothing to do when capture can work', () =>
    withSettings({}, async ({ page }) => {
      await page.getByTestId('ax-status').filter({ hasText: 'Ready' }).waitFor();
      await page.getByText(ACCESS_TEXTS.readySentence).waitFor();
      expect(await page.getByRole('button', { name: ACCESS_TEXTS.turnOn }).count()).toBe(0);
      expect(await page.getByRole('button', { name: ACCESS_TEXTS.openSettings }).count()).toBe(0);
    }));

  it('turns the support on and opens the desktop settings when it is off', () =>
    withSettings({ axReady: false }, async ({ page, calls }) => {
      await page.getByTestId('ax-status').filter({ hasText: 'Not ready' }).waitFor();
      await page.getByRole('button', { name: ACCESS_TEXTS.turnOn }).click();
      await page.getByRole('button', { name: ACCESS_TEXTS.openSettings }).click();
      await expect.poll(calls).toEqual(['ax_trusted prompt', 'open settings:accessibility']);
      expect(await page.getByTestId('no-settings-program').count()).toBe(0);
    }));

  it('says what to switch on where the desktop has no settings program to open', () =>
    withSettings({ axReady: false, axSettingsFail: 'No accessibility settings program was found on this desktop' }, async ({ page }) => {
      await page.getByRole('button', { name: ACCESS_TEXTS.openSettings }).click();
      const note = page.getByTestId('no-settings-program');
      await note.waitFor();
      expect(await note.textContent()).toBe(noSettingsProgram('No accessibility settings program was found on this desktop'));
      expect(await note.textContent()).toContain('assistive technologies');
    }));
});

describe('hotkey recorder', () => {
  it('refuses Shift alone and no modifier, waits through a lone modifier and cancels on any Escape', () =>
    withSettings({ config: { hotkey: 'Alt+KeyQ' } }, async ({ page, stored, calls }) => {
      await recorder(page).click();
      expect(await recorder(page).getAttribute('aria-label')).toBe('Press a key combination');
      await page.keyboard.press('Shift+KeyK');
      expect(await alertText(page)).toBe(SHIFT_ALONE);
      await page.keyboard.press('KeyK');
      expect(await alertText(page)).toBe(SHIFT_ALONE);
      await page.keyboard.press('Meta');
      expect(await recorder(page).textContent()).toContain('Press a key combination…');
      await page.keyboard.press('Control+Escape');
      expect(await recorder(page).getAttribute('aria-label')).toBe('Global hotkey Alt+KeyQ, activate to change');
      expect(await caps(page)).toEqual(['Alt', 'Q']);
      expect(await stored()).toMatchObject({ hotkey: 'Alt+KeyQ' });
      expect((await calls()).filter((c) => c.startsWith('set_hotkey'))).toEqual([]);
    }));

  it('records the modifiers in their fixed order with the physical key, stores it and keeps the focus', () =>
    withSettings({ config: { hotkey: 'Control+Shift+Space' } }, async ({ page, stored, calls }) => {
      await recorder(page).click();
      await page.keyboard.press('Meta+Shift+KeyK');
      await expect.poll(() => caps(page)).toEqual(['Shift', 'Super', 'K']);
      expect(await recorder(page).getAttribute('aria-label')).toBe('Global hotkey Shift+Super+KeyK, activate to change');
      expect(await stored()).toMatchObject({ hotkey: 'Shift+Super+KeyK' });
      expect(await calls()).toContain('set_hotkey Shift+Super+KeyK');
      expect(await recorder(page).evaluate((b) => b === document.activeElement)).toBe(true);
      expect(await page.getByRole('alert').count()).toBe(0);

      // The current hotkey itself can be recorded again; its Space does not press the button.
      await recorder(page).click();
      await page.keyboard.press('Control+Shift+Space');
      await expect.poll(() => caps(page)).toEqual(['Ctrl', 'Shift', 'Space']);
      expect(await recorder(page).getAttribute('aria-label')).toContain('activate to change');
    }));

  it('shows and stores the key the desktop holds, at opening and when the desktop moves it', () =>
    withSettings({ config: { hotkey: 'Control+Shift+Space' }, desktopHotkey: 'Alt+KeyQ' }, async ({ page, stored, calls }) => {
      await expect.poll(() => caps(page)).toEqual(['Alt', 'Q']);
      await expect.poll(() => stored()).toMatchObject({ hotkey: 'Alt+KeyQ' });
      await page.evaluate(() =>
        (window as unknown as { __quilletBridge: { deliver(message: unknown): void } }).__quilletBridge.deliver({
          type: 'event',
          name: 'quillet://hotkey-moved',
          payload: { hotkey: 'Shift+Super+KeyK' },
        }),
      );
      await expect.poll(() => caps(page)).toEqual(['Shift', 'Super', 'K']);
      await expect.poll(() => stored()).toMatchObject({ hotkey: 'Shift+Super+KeyK' });
      // The desktop has the key already: nothing to register.
      expect((await calls()).filter((c) => c.startsWith('set_hotkey'))).toEqual([]);
    }));

  it('counts a Super key held down although later events do not report it, as WebKitGTK sends them', () =>
    withSettings({ config: { hotkey: 'Alt+KeyQ' } }, async ({ page, stored }) => {
      await recorder(page).click();
      await recorder(page).evaluate((button) => {
        const send = (type: string, init: KeyboardEventInit) =>
          button.dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }));
        send('keydown', { key: 'Super', code: 'OSLeft' });
        send('keydown', { key: 'Shift', code: 'ShiftLeft', shiftKey: true });
        send('keydown', { key: 'K', code: 'KeyK', shiftKey: true });
      });
      await expect.poll(() => stored()).toMatchObject({ hotkey: 'Shift+Super+KeyK' });

      // Once released, Super no longer counts.
      await recorder(page).click();
      await recorder(page).evaluate((button) => {
        const send = (type: string, init: KeyboardEventInit) =>
          button.dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }));
        send('keydown', { key: 'Super', code: 'OSLeft' });
        send('keyup', { key: 'Super', code: 'OSLeft' });
        send('keydown', { key: 'k', code: 'KeyK' });
      });
      expect(await alertText(page)).toBe(SHIFT_ALONE);
    }));

  it('shows the new combination while pending, ignores clicks then, and falls back with the in-use error', () =>
    withSettings({ config: { hotkey: 'Alt+KeyQ' }, hotkeyFails: true }, async ({ page, stored }) => {
      await page.evaluate(() => {
        const w = window as unknown as Record<string, unknown>;
        w.__quilletDevHotkeyGate = new Promise((release) => (w.__release = release));
      });
      await recorder(page).click();
      await page.keyboard.press('Alt+Control+Digit1');
      await expect.poll(() => caps(page)).toEqual(['Ctrl', 'Alt', '1']);
      expect(await recorder(page).getAttribute('aria-disabled')).toBe('true');
      await recorder(page).click({ force: true });
      expect(await recorder(page).getAttribute('aria-label')).toBe('Global hotkey Control+Alt+Digit1, activate to change');

      await page.evaluate(() => (window as unknown as { __release: () => void }).__release());
      await expect.poll(() => alertText(page)).toBe(IN_USE);
      expect(await caps(page)).toEqual(['Alt', 'Q']);
      expect(await recorder(page).getAttribute('aria-disabled')).toBeNull();
      expect(await stored()).toMatchObject({ hotkey: 'Alt+KeyQ' });
      expect(await recorder(page).evaluate((b) => b === document.activeElement)).toBe(true);

      // The error stays until the next click.
      await recorder(page).click();
      expect(await page.getByRole('alert').count()).toBe(0);
    }));

  it('stops recording when the button loses focus', () =>
    withSettings({ config: { hotkey: 'Alt+KeyQ' } }, async ({ page, stored }) => {
      await recorder(page).click();
      await page.getByRole('heading', { name: 'Global hotkey' }).click();
      await page.keyboard.press('Control+KeyJ');
      expect(await caps(page)).toEqual(['Alt', 'Q']);
      expect(await stored()).toMatchObject({ hotkey: 'Alt+KeyQ' });
    }));
});

describe('general settings', () => {
  it('commits the prefill choice, the position and paste-back at once', () =>
    withSettings({}, async ({ page, stored }) => {
      await page.getByRole('combobox', { name: 'Prefill panel from' }).selectOption('clipboard');
      await page.getByRole('radiogroup', { name: 'Panel position' }).getByRole('radio', { name: 'Top' }).click();
      await page.getByRole('switch', { name: 'Paste result back automatically' }).click();
      expect(await stored()).toMatchObject({ prefillFrom: 'clipboard', panelPosition: 'top', autoPasteBack: true });
      expect(await page.getByRole('radio', { name: 'Top' }).getAttribute('aria-checked')).toBe('true');
      expect(await page.getByRole('switch', { name: 'Paste result back automatically' }).getAttribute('aria-checked')).toBe('true');
    }));

  it('leaves launch at login alone and writes nothing when the autostart service fails', () =>
    withSettings({ autostart: { enabled: false, fails: true } }, async ({ page, stored }) => {
      const toggle = page.getByRole('switch', { name: 'Launch at login' });
      await toggle.click();
      await page.waitForTimeout(300);
      expect(await toggle.getAttribute('aria-checked')).toBe('false');
      expect(await stored()).toBeNull();
    }));

  it('takes the autostart service\'s answer when shown, and switches it', () =>
    withSettings({ config: { launchAtLogin: false }, autostart: { enabled: true } }, async ({ page, stored }) => {
      const toggle = page.getByRole('switch', { name: 'Launch at login' });
      await expect.poll(() => toggle.getAttribute('aria-checked')).toBe('true');
      expect(await stored()).toMatchObject({ launchAtLogin: true });
      await toggle.click();
      await expect.poll(() => stored()).toMatchObject({ launchAtLogin: false });
      expect(await page.evaluate(() => (window as unknown as { __quilletDevAutostart: { enabled: boolean } }).__quilletDevAutostart.enabled)).toBe(false);
    }));

  it('clears the history, shows Cleared and returns to Clear history', () =>
    withSettings({ history: [{ id: 'a', ts: 1, templateId: 'fix', input: 'x', output: 'y' }] }, async ({ page }) => {
      await page.getByRole('button', { name: 'Clear history' }).click();
      await page.getByRole('button', { name: 'Cleared' }).waitFor();
      expect(await page.evaluate(() => localStorage.getItem('quillet-dev-history'))).toBeNull();
      await page.getByRole('button', { name: 'Clear history' }).waitFor({ timeout: 10_000 });
    }));
});

describe('appearance', () => {
  const swatch = (page: Page, name: string) =>
    page.getByRole('radiogroup', { name: 'Accent color' }).getByRole('radio', { name }).locator('.disc');
  const discColor = (page: Page, name: string) => swatch(page, name).evaluate((d) => getComputedStyle(d).backgroundColor);

  it('with the theme on Auto, follows the system preference live', () =>
    withSettings({ colorScheme: 'light', config: { theme: 'auto', accent: 'verdigris' } }, async ({ page, section }) => {
      await section('Appearance');
      expect(await discColor(page, 'Verdigris')).toBe('rgb(63, 122, 92)');
      await page.emulateMedia({ colorScheme: 'dark' });
      await expect.poll(() => discColor(page, 'Verdigris')).toBe('rgb(107, 176, 138)');
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
      expect(await page.locator('.brand .app-icon').evaluate((m) => getComputedStyle(m).backgroundColor)).toBe('rgb(107, 176, 138)');
    }));

  it('commits theme and accent, with the hints as tooltips, and the preview follows', () =>
    withSettings({ colorScheme: 'dark' }, async ({ page, section, stored }) => {
      await section('Appearance');
      await page.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio', { name: 'Light' }).click();
      await page.getByRole('radio', { name: 'Graphite' }).click();
      expect(await stored()).toMatchObject({ theme: 'light', accent: 'graphite' });
      expect(await page.getByRole('radio', { name: 'Graphite' }).getAttribute('title')).toBe('Monochrome. No color, just weight.');
      expect(await page.locator('.chip').evaluate((c) => getComputedStyle(c).backgroundColor)).toBe('rgb(87, 82, 74)');
      // The panel's own material: opaque tint inside, the glass over the tint layer on the frame.
      expect(await page.locator('.sample').evaluate((s) => [getComputedStyle(s).backgroundImage, getComputedStyle(s).backgroundColor])).toEqual([
        'linear-gradient(rgb(245, 241, 234), rgb(245, 241, 234)), linear-gradient(rgba(245, 241, 234, 0.55), rgba(245, 241, 234, 0.55)), none',
        'rgba(245, 241, 234, 0.9)',
      ]);
    }));

  it('moves through a radio group with the arrow keys, Home and End, as one Tab stop', () =>
    withSettings({ config: { theme: 'auto' } }, async ({ page, section, stored }) => {
      await section('Appearance');
      const group = page.getByRole('radiogroup', { name: 'Theme' });
      const tabStops = () => group.getByRole('radio').evaluateAll((radios) => radios.map((r) => (r as HTMLElement).tabIndex));
      expect(await tabStops()).toEqual([0, -1, -1]);
      await group.getByRole('radio', { name: 'Auto' }).focus();
      const cases: [string, string][] = [
        ['ArrowRight', 'light'],
        ['ArrowDown', 'dark'],
        ['ArrowRight', 'auto'],
        ['ArrowLeft', 'dark'],
        ['Home', 'auto'],
        ['End', 'dark'],
        ['ArrowUp', 'light'],
      ];
      for (const [key, theme] of cases) {
        await page.keyboard.press(key);
        await expect.poll(async () => (await stored())?.theme, { message: key }).toBe(theme);
        expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-checked'))).toBe('true');
      }
      expect(await tabStops()).toEqual([-1, 0, -1]);
    }));

  it('writes the slider when it is released', () =>
    withSettings({}, async ({ page, section, stored }) => {
      await section('Appearance');
      const slider = page.getByRole('slider', { name: 'Panel translucency' });
      expect(await slider.evaluate((s: HTMLInputElement) => [s.min, s.max, s.step, s.value])).toEqual(['0.4', '1', '0.05', '0.7']);
      await slider.focus();
      await page.keyboard.press('End');
      expect(await stored()).toMatchObject({ glassIntensity: 1 });
      expect(await page.locator('.sample').evaluate((s) => getComputedStyle(s).backgroundImage)).toBe(
        'linear-gradient(rgb(245, 241, 234), rgb(245, 241, 234)), linear-gradient(rgba(245, 241, 234, 0.75), rgba(245, 241, 234, 0.75)), none',
      );
    }));
});

describe('about', () => {
  it('reads "dev" in preview mode and opens the source page', () =>
    withSettings({}, async ({ page, section, calls }) => {
      await section('About');
      await page.getByText('Version dev').waitFor();
      await page.getByRole('button', { name: 'View source on GitHub' }).click();
      expect(await calls()).toContain('open https://github.com/quillet-app/quillet');
    }));
});
