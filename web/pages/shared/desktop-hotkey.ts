// SPDX-License-Identifier: GPL-3.0-or-later
// The key that opens the panel where the desktop decides it: a desktop that keeps global
// shortcuts in its own settings (KDE Plasma) lets the user give Quillet's another key there.
import { invoke, isPreview, listen, type Json } from '../../bridge/index';
import type { ConfigCopy } from './config-copy.svelte';

export const HOTKEY_MOVED_EVENT = 'quillet://hotkey-moved';

/** Development hook of a preview page: the key the desktop holds. */
export interface DesktopHotkeyPreviewHooks {
  __quilletDevDesktopHotkey?: string;
}

/** The desktop's key for the panel; null where it is the configured one. */
export async function desktopHotkey(): Promise<string | null> {
  if (isPreview()) return (window as DesktopHotkeyPreviewHooks).__quilletDevDesktopHotkey ?? null;
  const hotkey = await invoke<Json>('desktop_hotkey').catch(() => null);
  return typeof hotkey === 'string' && hotkey !== '' ? hotkey : null;
}

function movedTo(payload: Json): string | null {
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) return null;
  const hotkey = payload.hotkey;
  return typeof hotkey === 'string' && hotkey !== '' ? hotkey : null;
}

/**
 * Keeps the copy's hotkey on the desktop's key: checked once the copy has loaded, then at each
 * move the core reports, so the window never shows a key that no longer opens the panel.
 * Answers the clean-up.
 */
export function followDesktopHotkey(copy: ConfigCopy, loaded: Promise<void>): () => void {
  const adopt = (hotkey: string | null) => {
    if (hotkey !== null && copy.config !== null && hotkey !== copy.config.hotkey) void copy.commitNow({ hotkey });
  };
  const stop = listen(HOTKEY_MOVED_EVENT, ({ payload }) => adopt(movedTo(payload)));
  void loaded.then(desktopHotkey).then(adopt);
  return () => void stop.then((unlisten) => unlisten());
}
