// SPDX-License-Identifier: GPL-3.0-or-later
// The background update check. The panel page lives as long as Quillet, so it runs the check:
// 20 seconds after it loads, then every 24 hours from the load. It reads the stored settings
// and the "Later" flag before anything goes on the network, stays silent on every failure,
// and on a find opens the update window, which checks again itself.

import { invoke } from '../../bridge/index';
import { loadConfig } from '../../engine/config';
import { checkForUpdate, closeQuietly } from '../shared/updates';

export const FIRST_CHECK_AFTER_MS = 20_000;
export const CHECK_EVERY_MS = 24 * 60 * 60 * 1000;

async function dismissed(): Promise<boolean> {
  return invoke<unknown>('update_dismissed').then((answer) => answer === true, () => false);
}

/** One run of the check. Never fails. */
export async function backgroundUpdateCheck(): Promise<void> {
  try {
    // The stored document, not any window's copy: the switch may have changed elsewhere.
    if (!(await loadConfig()).autoCheckUpdates) return;
    if (await dismissed()) return;
    const found = await checkForUpdate();
    if (found === null) return;
    closeQuietly(found);
    // "Later" may have been chosen in the update window while this check was out.
    if (await dismissed()) return;
    await invoke('open_update_window').catch(() => {});
  } catch {
    // silent: the next run is a day later
  }
}

/** Starts the timers; the returned function stops them. */
export function startBackgroundUpdateCheck(): () => void {
  const first = setTimeout(() => void backgroundUpdateCheck(), FIRST_CHECK_AFTER_MS);
  const daily = setInterval(() => void backgroundUpdateCheck(), CHECK_EVERY_MS);
  return () => {
    clearTimeout(first);
    clearInterval(daily);
  };
}
