// SPDX-License-Identifier: GPL-3.0-or-later
// @vitest-environment jsdom
// The update flow's pages against a stand-in core: the update window, the settings window's
// Updates section, the panel's background check, the install lock between windows, and the
// simulated update of preview mode.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DownloadEvent } from '../../bridge/index';
import { defaultConfig, type QuilletConfig } from '../../engine/config';
import { backgroundUpdateCheck, startBackgroundUpdateCheck } from '../../pages/panel/update-check';
import UpdatesSection from '../../pages/settings/sections/Updates.svelte';
import ChangelogView from '../../pages/shared/ChangelogView.svelte';
import { parseChangelog } from '../../engine/changelog';
import { checkForUpdate, installUpdate, type ProgressReport } from '../../pages/shared/updates';
import UpdateWindow from '../../pages/update/App.svelte';
import { coreState, FakeCore, removeFakeCore, type CoreHandler } from '../support/fakeCore';

const NOTES = '## Added\n- Dark mode\n## Fixed\n- Crash';
const IN_ANOTHER_WINDOW = 'An update is already installing in another window.';

vi.hoisted(() => {
  // jsdom has no media queries; the pages ask for the desktop's theme when their modules load.
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener: () => {},
      removeEventListener: () => {},
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
});

afterEach(() => {
  cleanup();
  removeFakeCore();
  vi.useRealTimers();
  window.history.replaceState(null, '', '/');
  delete (window as unknown as { __quilletDevUpdate?: unknown }).__quilletDevUpdate;
});

function deferred() {
  let resolve: () => void = () => {};
  let reject: (reason: string) => void = () => {};
  const promise = new Promise<void>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

/** A core whose updater finds version 2.0.0 (or what `found` says) and downloads when told. */
function coreWithUpdate(found: Record<string, unknown> | null = {}, config: Record<string, unknown> = {}) {
  const { state, handlers } = coreState(config);
  const download = { channel: null as unknown, gate: deferred(), starts: 0 };
  const updater: Record<string, CoreHandler> = {
    'updater.check': () =>
      found && { handle: 7, version: '2.0.0', currentVersion: '1.2.0', date: null, body: NOTES, ...found },
    'updater.downloadAndInstall': async (args) => {
      download.starts += 1;
      download.channel = args.channel;
      await download.gate.promise;
      return null;
    },
    'updater.cancel': () => {
      download.gate.reject('the download was cancelled');
      return null;
    },
  };
  const core = new FakeCore({ ...handlers, ...updater }).install();
  const send = (event: DownloadEvent) => core.push(download.channel, event);
  return { core, state, download, send };
}

/** Waits for promise continuations only (the stand-in core answers without timers). */
async function until(probe: () => boolean): Promise<void> {
  for (let i = 0; i < 500 && !probe(); i += 1) await Promise.resolve();
  expect(probe()).toBe(true);
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const bar = () => screen.getByRole('progressbar');

describe('update window', () => {
  it('shows a found update: title, versions and the grouped notes with their icons', async () => {
    coreWithUpdate();
    render(UpdateWindow);
    await screen.findByRole('heading', { name: 'Quillet 2.0.0' });
    expect(document.querySelector('.versions')?.textContent?.replace(/\s+/g, ' ').trim()).toBe('1.2.0 2.0.0');
    const headings = [...document.querySelectorAll('.changelog h3')].map((h) => [
      h.textContent?.trim(),
      h.querySelector('[data-icon]')?.getAttribute('data-icon'),
    ]);
    expect(headings).toEqual([
      ['Added', 'sparkles'],
      ['Fixed', 'wrench'],
    ]);
    expect((button('Update & Relaunch') as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('says when this version is the latest', async () => {
    const { core } = coreWithUpdate(null);
    render(UpdateWindow);
    await screen.findByRole('heading', { name: "You're up to date" });
    screen.getByText('Quillet 1.2.0 is the latest version.');
    await fireEvent.click(button('Close'));
    await waitFor(() => expect(core.names()).toContain('window.close'));
  });

  // "Later" keeps the background check from opening the window again until a restart; the
  // other ways out do not.
  it.each([
    { way: 'Later', dismissed: true, closesItself: true },
    { way: 'Close (after a failed install)', dismissed: false, closesItself: true },
    { way: 'the title bar', dismissed: false, closesItself: false },
  ])('leaving by $way', async ({ way, dismissed, closesItself }) => {
    const { core, download } = coreWithUpdate();
    render(UpdateWindow);
    await screen.findByRole('heading', { name: 'Quillet 2.0.0' });
    if (way === 'the title bar') {
      await (window as unknown as { __quilletBeforeClose: () => Promise<void> }).__quilletBeforeClose();
    } else if (way === 'Later') {
      await fireEvent.click(button('Later'));
    } else {
      download.gate.reject('disk full');
      await fireEvent.click(button('Update & Relaunch'));
      await fireEvent.click(await screen.findByRole('button', { name: 'Close' }));
    }
    await waitFor(() => expect(core.names()).toContain('updater.close'));
    await waitFor(() => expect(core.names().includes('window.close')).toBe(closesItself));
    expect(core.names().includes('update_dismiss')).toBe(dismissed);

    core.calls.length = 0;
    await backgroundUpdateCheck();
    expect(core.names().includes('updater.check')).toBe(!dismissed);
    expect(core.names().includes('open_update_window')).toBe(!dismissed);
  });

  it('shows "Downloading…" and an indeterminate bar throughout when the size is unknown', async () => {
    const { core, state, download, send } = coreWithUpdate();
    render(UpdateWindow);
    await fireEvent.click(await screen.findByRole('button', { name: 'Update & Relaunch' }));
    await waitFor(() => expect(download.channel).not.toBeNull());
    expect(state.locked).toBe(true);
    for (const event of [
      { event: 'Started', contentLength: null },
      { event: 'Progress', chunkLength: 4096 },
      { event: 'Progress', chunkLength: 90_000 },
    ] as DownloadEvent[]) {
      send(event);
      await waitFor(() => expect((button('Downloading…') as HTMLButtonElement).disabled).toBe(true));
      expect(bar().getAttribute('aria-valuenow')).toBeNull();
      expect(bar().classList.contains('indeterminate')).toBe(true);
      expect((button('Cancel') as HTMLButtonElement).disabled).toBe(false);
    }
    send({ event: 'Finished' });
    await screen.findByRole('button', { name: 'Installing…' });
    expect(bar().getAttribute('aria-valuenow')).toBeNull();

    download.gate.resolve();
    await waitFor(() => expect(core.names()).toContain('install_lock_release'));
    expect(core.names().slice(-2)).toEqual(['process.restart', 'install_lock_release']);
    expect(state.locked).toBe(false);
  });

  it('Cancel ends the download and offers the update again, with no error', async () => {
    const { core, state, download, send } = coreWithUpdate();
    render(UpdateWindow);
    await fireEvent.click(await screen.findByRole('button', { name: 'Update & Relaunch' }));
    await waitFor(() => expect(download.channel).not.toBeNull());
    send({ event: 'Started', contentLength: null });
    await fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    await screen.findByRole('button', { name: 'Update & Relaunch' });
    expect(core.names()).toContain('updater.cancel');
    expect(screen.queryByRole('alert')).toBeNull();
    expect((button('Later') as HTMLButtonElement).disabled).toBe(false);
    await waitFor(() => expect(state.locked).toBe(false));
  });

  it('shows the percentage on the button and the bar when the size is known', async () => {
    const { download, send } = coreWithUpdate();
    render(UpdateWindow);
    await fireEvent.click(await screen.findByRole('button', { name: 'Update & Relaunch' }));
    await waitFor(() => expect(download.channel).not.toBeNull());
    send({ event: 'Started', contentLength: 3000 });
    await screen.findByRole('button', { name: 'Downloading 0%' });
    send({ event: 'Progress', chunkLength: 1000 });
    await screen.findByRole('button', { name: 'Downloading 33%' });
    expect(bar().getAttribute('aria-valuenow')).toBe('33');
    expect((bar().firstElementChild as HTMLElement).style.width).toBe('33%');
  });

  it.each([
    { failing: 'check', title: "Couldn't check for updates", prefix: "Couldn't check for updates — ", buttons: ['Close'] },
    { failing: 'install', title: "Couldn't finish the update", prefix: "Couldn't finish the update — ", buttons: ['Retry', 'Close'] },
  ])('cuts a long $failing failure to 200 characters, prefix included', async ({ failing, title, prefix, buttons }) => {
    const long = `signature refused: ${'x'.repeat(400)}`;
    const { core, download, state } = coreWithUpdate();
    if (failing === 'check') {
      core.handlers['updater.check'] = () => {
        throw long;
      };
    }
    render(UpdateWindow);
    if (failing === 'install') {
      await fireEvent.click(await screen.findByRole('button', { name: 'Update & Relaunch' }));
      await waitFor(() => expect(download.channel).not.toBeNull());
      download.gate.reject(long);
    }
    await screen.findByRole('heading', { name: title });
    const alert = screen.getByRole('alert').textContent ?? '';
    expect(alert).toHaveLength(200);
    expect(alert).toBe((prefix + long).slice(0, 200));
    expect(screen.getAllByRole('button').map((b) => b.textContent?.trim())).toEqual(buttons);
    expect(state.locked).toBe(false);

    if (failing === 'install') {
      // The handle is still held: Retry leads back to the offer, and installing works again.
      await fireEvent.click(button('Retry'));
      download.gate = deferred();
      await fireEvent.click(button('Update & Relaunch'));
      await waitFor(() => expect(download.starts).toBe(2));
    }
  });

  it('refuses to install while the settings window installs, and leaves its lock alone', async () => {
    const { core, state, download } = coreWithUpdate();
    render(UpdatesSection, { config: defaultConfig(), oncommitNow: async () => {} });
    render(UpdateWindow);
    await fireEvent.click(button('Check for updates'));
    await screen.findByRole('heading', { name: 'Quillet 2.0.0 is available' });
    // The card's button comes first in the document, the window's second.
    const [inSettings, inWindow] = await waitFor(() => {
      const both = screen.getAllByRole('button', { name: 'Update & Relaunch' });
      expect(both).toHaveLength(2);
      return both;
    });
    await fireEvent.click(inSettings as HTMLElement);
    await waitFor(() => expect(download.starts).toBe(1));

    await fireEvent.click(inWindow as HTMLElement);
    await screen.findByRole('heading', { name: "Couldn't finish the update" });
    expect(screen.getByRole('alert').textContent).toBe(IN_ANOTHER_WINDOW);
    expect(download.starts).toBe(1);
    expect(state.locked).toBe(true);
    expect(core.names().filter((n) => n === 'install_lock_release')).toEqual([]);

    download.gate.resolve();
    await waitFor(() => expect(state.locked).toBe(false));
  });
});

describe('changelog view', () => {
  it('draws paragraphs, and items of a heading-less group each with the group icon', () => {
    render(ChangelogView, { blocks: [...parseChangelog('Intro line\n- Faster start\n## Other\n- Kept'), ...parseChangelog('One.\n\nTwo\nlines.')] });
    const [bare, headed] = [...document.querySelectorAll('.group')];
    expect([...(bare as Element).querySelectorAll('li')].map((li) => [li.textContent, li.querySelector('[data-icon]')?.getAttribute('data-icon')])).toEqual([
      ['Intro line', 'circle-small'],
      ['Faster start', 'circle-small'],
    ]);
    expect((headed as Element).querySelector('h3')?.textContent?.trim()).toBe('Other');
    expect((headed as Element).querySelectorAll('li [data-icon]')).toHaveLength(0);
    expect([...document.querySelectorAll('p.paragraph')].map((p) => p.textContent)).toEqual(['One.', 'Two lines.']);
  });
});

describe('Updates section', () => {
  function renderSection(config: Partial<QuilletConfig> = {}) {
    const commits: unknown[] = [];
    render(UpdatesSection, {
      config: { ...defaultConfig(), ...config },
      oncommitNow: async (patch: Partial<QuilletConfig>) => void commits.push(patch),
    });
    return commits;
  }

  it('shows the version and switches the background check', async () => {
    coreWithUpdate();
    const commits = renderSection({ autoCheckUpdates: true });
    await screen.findByText('Quillet 1.2.0');
    const toggle = screen.getByRole('switch', { name: 'Automatically check for updates' });
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    await fireEvent.click(toggle);
    expect(commits).toEqual([{ autoCheckUpdates: false }]);
  });

  it('goes back from "up to date" to idle after 4 seconds, keeping the time of the check', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(new Date(2026, 2, 3, 9, 5));
    coreWithUpdate(null);
    renderSection();
    await fireEvent.click(button('Check for updates'));
    await until(() => screen.queryByText("You're up to date.") !== null);
    const stamp = new Date(2026, 2, 3, 9, 5).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
    screen.getByText(`Last checked ${stamp}`);
    await vi.advanceTimersByTimeAsync(3999);
    expect(screen.queryByText("You're up to date.")).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(screen.queryByText("You're up to date.")).toBeNull();
    screen.getByText(`Last checked ${stamp}`);
  });

  it('offers a found update in a card; Dismiss lets it go without silencing the background check', async () => {
    const { core, state } = coreWithUpdate();
    renderSection();
    await fireEvent.click(button('Check for updates'));
    await screen.findByRole('heading', { name: 'Quillet 2.0.0 is available' });
    expect(document.querySelectorAll('[data-testid=update-card] h3')).toHaveLength(2);
    await fireEvent.click(button('Dismiss'));
    expect(screen.queryByTestId('update-card')).toBeNull();
    await waitFor(() => expect(core.names()).toContain('updater.close'));
    expect(state.dismissed).toBe(false);
  });

  it('shows a failed check as an alert and keeps no check time', async () => {
    const { core } = coreWithUpdate();
    const gate = deferred();
    core.handlers['updater.check'] = async () => {
      await gate.promise;
    };
    renderSection();
    await fireEvent.click(button('Check for updates'));
    expect((button(/Checking…/) as HTMLButtonElement).disabled).toBe(true);
    gate.reject('could not reach the update server');
    await screen.findByRole('alert');
    expect(screen.getByRole('alert').textContent).toBe("Couldn't check for updates — could not reach the update server");
    expect(screen.queryByText(/Last checked/)).toBeNull();
    expect((button('Check for updates') as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('background check', () => {
  const found = { handle: 3, version: '2.0.0', currentVersion: null, date: null, body: null };
  it.each([
    { when: 'switched off', config: { autoCheckUpdates: false }, calls: ['read_config'] },
    { when: 'dismissed', dismissed: true, calls: ['read_config', 'update_dismissed'] },
    { when: 'up to date', check: null, calls: ['read_config', 'update_dismissed', 'updater.check'] },
    { when: 'the check fails', check: 'offline', calls: ['read_config', 'update_dismissed', 'updater.check'] },
    {
      when: 'dismissed while checking',
      check: found,
      dismissedLater: true,
      calls: ['read_config', 'update_dismissed', 'updater.check', 'updater.close', 'update_dismissed'],
    },
    {
      when: 'an update is found',
      check: found,
      calls: ['read_config', 'update_dismissed', 'updater.check', 'updater.close', 'update_dismissed', 'open_update_window'],
    },
    {
      when: 'the settings cannot be read or the flag cannot be asked',
      unreadable: true,
      check: found,
      calls: ['read_config', 'update_dismissed', 'updater.check', 'updater.close', 'update_dismissed', 'open_update_window'],
    },
  ])('when $when', async ({ config = {}, dismissed = false, check, dismissedLater = false, unreadable = false, calls }) => {
    const { state, handlers } = coreState(config);
    state.dismissed = dismissed;
    const core = new FakeCore({
      ...handlers,
      'updater.check': () => {
        if (typeof check === 'string') throw check;
        if (dismissedLater) state.dismissed = true;
        return check ?? null;
      },
    }).install();
    if (unreadable) {
      core.handlers.read_config = () => {
        throw 'permission denied';
      };
      core.handlers.update_dismissed = () => {
        throw 'no core';
      };
    }
    await expect(backgroundUpdateCheck()).resolves.toBeUndefined();
    await waitFor(() => expect(core.names()).toEqual(calls));
  });

  it('runs 20 seconds after the page loads, then every 24 hours from the load', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const { handlers } = coreState();
    const core = new FakeCore(handlers).install();
    const checks = () => core.names().filter((n) => n === 'read_config').length;
    const stop = startBackgroundUpdateCheck();
    await vi.advanceTimersByTimeAsync(19_999);
    expect(checks()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(24 * 3600_000 - 20_001);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(2);
    await vi.advanceTimersByTimeAsync(24 * 3600_000);
    expect(checks()).toBe(3);
    stop();
    await vi.advanceTimersByTimeAsync(48 * 3600_000);
    expect(checks()).toBe(3);
  });
});

describe('preview mode', () => {
  it('shows the update given in the dev query parameter', async () => {
    window.history.replaceState(null, '', `/update.html?dev=${encodeURIComponent(JSON.stringify({ version: '3.1.0', body: NOTES }))}`);
    render(UpdateWindow);
    await screen.findByRole('heading', { name: 'Quillet 3.1.0' });
    expect(document.querySelector('.versions')?.textContent?.replace(/\s+/g, ' ').trim()).toBe('0.0.0 3.1.0');
    expect(document.querySelectorAll('.changelog h3')).toHaveLength(2);
  });

  it('simulates a download of 6,400,000 bytes in five chunks, then installs without relaunching', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    (window as unknown as { __quilletDevUpdate: unknown }).__quilletDevUpdate = { version: '3.1.0' };
    const handle = await checkForUpdate();
    expect(handle?.currentVersion).toBe('0.0.0');
    const start = Date.now();
    const reports: (ProgressReport & { at: number })[] = [];
    let finishedAt = -1;
    // Any call to the core would reject here: there is none in preview mode.
    const install = installUpdate(handle as NonNullable<typeof handle>, (r) => reports.push({ ...r, at: Date.now() - start })).then(
      () => (finishedAt = Date.now() - start),
    );
    await vi.advanceTimersByTimeAsync(2000);
    await install;
    const chunk = 1_280_000;
    expect(reports).toEqual([
      { phase: 'downloading', downloaded: 0, total: 6_400_000, at: 0 },
      ...[1, 2, 3, 4, 5].map((n) => ({ phase: 'downloading', downloaded: n * chunk, total: 6_400_000, at: n * 220 })),
      { phase: 'installing', downloaded: 6_400_000, total: 6_400_000, at: 1100 },
    ]);
    expect(finishedAt).toBe(1300);
  });
});
