// SPDX-License-Identifier: GPL-3.0-or-later
// Quillet's shortcut among the desktop's own keyboard shortcuts (GNOME's custom shortcuts),
// for desktops that let no application set a global hotkey.

import { invoke, isPreview } from '../../bridge/index';

export interface DesktopShortcutState {
  /** Quillet can add its shortcut to this desktop's keyboard settings. */
  offered: boolean;
  /** Quillet's shortcut is there. */
  added: boolean;
  /** Its key combination in the desktop's notation; empty when not added. */
  binding: string;
}

const NONE: DesktopShortcutState = { offered: false, added: false, binding: '' };

function isState(value: unknown): value is DesktopShortcutState {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.offered === 'boolean' && typeof record.added === 'boolean' && typeof record.binding === 'string';
}

/** Reads, adds or removes the shortcut; a failed read counts as not offered. */
export async function desktopShortcut(action: 'status' | 'add' | 'remove'): Promise<DesktopShortcutState> {
  if (isPreview()) return NONE;
  const answer = await invoke<unknown>('desktop_shortcut', { action });
  return isState(answer) ? answer : NONE;
}
