// SPDX-License-Identifier: GPL-3.0-or-later
// What every window that edits the configuration does for the whole of its life.
import { listen } from '../../bridge/index';
import { CONFIG_KEPT_EVENT, flushConfigPatches, keptConfig, type KeptConfig } from '../../engine/config';

/**
 * Hears of an unreadable settings file the core kept aside, and writes the edits still pending
 * when the page hides, goes away, or the core is about to close the window (it waits for this,
 * so the last edit is not lost). Answers the clean-up, for `onMount`.
 */
export function guardConfigEdits(onKept: (kept: KeptConfig) => void): () => void {
  const stopKept = listen(CONFIG_KEPT_EVENT, ({ payload }) => {
    const kept = keptConfig(payload);
    if (kept) onKept(kept);
  });
  const flush = () => void flushConfigPatches();
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') flush();
  };
  document.addEventListener('visibilitychange', onVisibility);
  window.addEventListener('pagehide', flush);
  const hooks = window as unknown as { __quilletBeforeClose?: () => Promise<void> };
  hooks.__quilletBeforeClose = () => flushConfigPatches();
  return () => {
    void stopKept.then((unlisten) => unlisten());
    document.removeEventListener('visibilitychange', onVisibility);
    window.removeEventListener('pagehide', flush);
    delete hooks.__quilletBeforeClose;
  };
}
