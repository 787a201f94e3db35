// SPDX-License-Identifier: GPL-3.0-or-later
// What every window that shows or edits the configuration does for the whole of its life.
import { onMount } from 'svelte';
import { listen } from '../../bridge/index';
import { accentColor, panelMaterial, type ResolvedTheme } from '../../engine/appearance';
import { CONFIG_KEPT_EVENT, flushConfigPatches, keptConfig, type KeptConfig, type QuilletConfig } from '../../engine/config';
import { ConfigCopy } from './config-copy.svelte';
import { followDesktopHotkey } from './desktop-hotkey';
import { currentTheme } from './system-theme.svelte';

export type Look = Pick<QuilletConfig, 'theme' | 'accent' | 'glassIntensity'>;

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

/**
 * Makes the whole document follow the chosen look at once, also outside the frame (sheets and
 * menus). Call while a component initialises; answers the resolved theme as it changes.
 */
export function followLook(look: () => Partial<Look> | null): () => ResolvedTheme {
  const theme = $derived(currentTheme(look()?.theme ?? 'auto'));
  $effect(() => {
    const root = document.documentElement;
    const material = panelMaterial(theme, look()?.glassIntensity);
    root.dataset.theme = theme;
    root.style.setProperty('--accent', accentColor(look()?.accent, theme));
    root.style.setProperty('--panel-material', material.background);
    root.style.setProperty('--panel-backdrop', material.backdropFilter);
  });
  return () => theme;
}

/**
 * The frame of a window that edits the configuration (settings, wizard): its copy, loaded once
 * on mount, its look, the notice of a settings file kept aside, and the hotkey as the desktop
 * holds it. Create it while the frame
 * component initialises.
 */
export class ConfigWindow {
  readonly copy = new ConfigCopy();
  /** Set when a write found config.json unreadable and kept it aside (any window's write). */
  kept = $state.raw<KeptConfig | null>(null);
  readonly theme: () => ResolvedTheme;

  constructor() {
    this.theme = followLook(() => this.copy.config);
    onMount(() => {
      const loaded = this.copy.load();
      const stopGuard = guardConfigEdits((found) => (this.kept = found));
      const stopFollowing = followDesktopHotkey(this.copy, loaded);
      return () => {
        stopGuard();
        stopFollowing();
      };
    });
  }

  dismissKept = (): void => {
    this.kept = null;
  };
}
