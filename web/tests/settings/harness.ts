// SPDX-License-Identifier: GPL-3.0-or-later
// Browser harness for the settings page: builds it once per test file, serves it on 127.0.0.1
// with the pages' content policy and opens it in headless chromium in preview mode, with the
// development hooks and the stored documents a test asks for.

import type { Browser, BrowserContext, Page } from 'playwright-core';
import { expect } from 'vitest';
import { builtPageForFile } from '../panel/harness';

export interface SettingsSetup {
  config?: Record<string, unknown>;
  history?: unknown[];
  /** What `__quilletDevCaptureDiag` answers; absent means no hook. */
  diagnosis?: unknown;
  hotkeyFails?: boolean;
  autostart?: { enabled: boolean; fails?: boolean };
  colorScheme?: 'light' | 'dark';
  /** Whether capture and paste-back can work; ready when absent. */
  axReady?: boolean;
  /** Opening the accessibility settings fails with this reason. */
  axSettingsFail?: string;
  /** The key the desktop holds for the panel (changed in the desktop's own settings). */
  desktopHotkey?: string;
}

export interface SettingsPage {
  page: Page;
  context: BrowserContext;
  /** The stored configuration document, or null when none was written. */
  stored(): Promise<Record<string, unknown> | null>;
  /** What the page asked of the core that preview mode cannot do. */
  calls(): Promise<string[]>;
  section(name: string): Promise<void>;
}

function installHooks(setup: Omit<SettingsSetup, 'colorScheme'>): void {
  const hooks = window as unknown as Record<string, unknown>;
  const errors: string[] = [];
  hooks.__errors = errors;
  window.addEventListener('error', (event) => errors.push(String(event.message)));
  window.addEventListener('unhandledrejection', (event) => errors.push(String(event.reason)));
  // The stored documents belong to the first load only; later loads (a second page) keep what was saved.
  if (sessionStorage.getItem('seeded') === null) {
    sessionStorage.setItem('seeded', '1');
    if (setup.config) localStorage.setItem('quillet-dev-config', JSON.stringify(setup.config));
    if (setup.history) localStorage.setItem('quillet-dev-history', JSON.stringify(setup.history));
  }
  if ('diagnosis' in setup) hooks.__quilletDevCaptureDiag = () => setup.diagnosis;
  if (setup.hotkeyFails) hooks.__quilletDevHotkeyFails = true;
  if (setup.autostart) hooks.__quilletDevAutostart = { ...setup.autostart };
  if (setup.axReady !== undefined) hooks.__quilletDevAxTrusted = setup.axReady;
  if (setup.axSettingsFail !== undefined) hooks.__quilletDevAxSettingsFail = setup.axSettingsFail;
  if (setup.desktopHotkey !== undefined) hooks.__quilletDevDesktopHotkey = setup.desktopHotkey;
}

export async function openSettingsPage(browser: Browser, url: string, setup: SettingsSetup = {}): Promise<SettingsPage> {
  const { colorScheme = 'light', ...hooks } = setup;
  const context = await browser.newContext({ viewport: { width: 860, height: 760 }, colorScheme });
  const page = await context.newPage();
  await page.addInitScript(installHooks, hooks);
  await page.goto(`${url}/settings.html`);
  await page.getByRole('heading', { name: 'General', level: 1 }).waitFor();
  return {
    page,
    context,
    stored: () =>
      page.evaluate(() => JSON.parse(localStorage.getItem('quillet-dev-config') ?? 'null') as Record<string, unknown> | null),
    calls: () => page.evaluate(() => [...((window as unknown as { __quilletDevCalls?: string[] }).__quilletDevCalls ?? [])]),
    section: (name) => page.getByRole('navigation').getByRole('button', { name, exact: true }).click(),
  };
}

/** One built page, server and browser per test file; answers the runner of one test body. */
export function settingsBrowserSuite(): (setup: SettingsSetup, body: (s: SettingsPage) => Promise<void>) => Promise<void> {
  const built = builtPageForFile('settings');

  return async (setup, body) => {
    const { browser, url } = built();
    const settings = await openSettingsPage(browser, url, setup);
    try {
      await body(settings);
      if (!settings.page.isClosed()) {
        expect(await settings.page.evaluate(() => (window as unknown as { __errors: string[] }).__errors)).toEqual([]);
      }
    } finally {
      await settings.context.close();
    }
  };
}
