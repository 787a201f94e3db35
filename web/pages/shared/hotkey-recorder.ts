// SPDX-License-Identifier: GPL-3.0-or-later
// What one key press means to the hotkey recorder, and the pause of the global hotkey while it
// listens.

import { invoke, isPreview } from '../../bridge/index';
import { MODIFIERS, type Modifier } from '../../engine/accelerator';

export const SHIFT_ALONE_ERROR = "Add Ctrl, Alt, or Super — Shift alone can't be a global shortcut.";
export const IN_USE_ERROR = 'That combination is already in use.';

/** The parts of a key event the recorder reads. */
export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export type KeyMeaning =
  | { kind: 'cancel' }
  | { kind: 'wait' }
  | { kind: 'error'; message: string }
  | { kind: 'commit'; accelerator: string };

const MODIFIER_KEYS: ReadonlySet<string> = new Set([
  'Control', 'Shift', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper',
]);
const MODIFIER_CODES = /^(Control|Shift|Alt|Meta|OS|Super|Hyper)(Left|Right)?$/;

const SUPER_CODES = /^(OS|Meta|Super|Hyper)(Left|Right)?$/;

/** Whether a key event is the Super key itself going down or up. */
export function isSuperKey(press: Pick<KeyPress, 'key' | 'code'>): boolean {
  return press.key === 'Super' || press.key === 'Meta' || press.key === 'OS' || SUPER_CODES.test(press.code);
}

function held(press: KeyPress, superHeld: boolean): Record<Modifier, boolean> {
  return { Control: press.ctrlKey, Shift: press.shiftKey, Alt: press.altKey, Super: press.metaKey || superHeld };
}

/**
 * Escape always cancels; a modifier alone (or a key without a physical code) keeps waiting; a
 * key with Shift alone or no modifier is refused; anything else becomes an accelerator, the
 * modifiers in their fixed order and then the key's physical code. WebKitGTK reports a held
 * Super key on no later event, so the recorder follows the Super key's own presses and passes
 * `superHeld`.
 */
export function interpretKey(press: KeyPress, superHeld = false): KeyMeaning {
  if (press.key === 'Escape' || press.code === 'Escape') return { kind: 'cancel' };
  if (MODIFIER_KEYS.has(press.key) || MODIFIER_CODES.test(press.code)) return { kind: 'wait' };
  if (press.code === '' || press.code === 'Unidentified') return { kind: 'wait' };
  const modifiers = held(press, superHeld);
  if (!modifiers.Control && !modifiers.Alt && !modifiers.Super) return { kind: 'error', message: SHIFT_ALONE_ERROR };
  const parts = MODIFIERS.filter((m) => modifiers[m]);
  return { kind: 'commit', accelerator: [...parts, press.code].join('+') };
}

/**
 * Inside the app the core holds the global hotkey as a grab that the desktop delivers before
 * any window sees the keys; while recording it lets go so that the current combination can be
 * recorded too. Failures are ignored: the core also takes the hotkey back on its own when the
 * window loses the keyboard or closes.
 */
export function pauseGlobalHotkey(paused: boolean): void {
  if (isPreview()) return;
  invoke('pause_hotkey', { paused }).catch(() => {});
}

export const DESKTOP_SHORTCUT_HINT =
  "This desktop doesn't let apps set a global hotkey. In your desktop's keyboard settings, add a shortcut that " +
  'runs the command quillet — pressing it opens the panel.';

/**
 * Whether the desktop session lets no application register a hotkey (Wayland without the
 * portal's global shortcuts), so that a shortcut of the desktop's own settings that runs
 * `quillet` is the way in. Preview mode and a failed call count as a registrable hotkey.
 */
export async function hotkeyIsDesktopShortcut(): Promise<boolean> {
  if (isPreview()) return false;
  try {
    const paths = await invoke<unknown>('session_paths');
    return typeof paths === 'object' && paths !== null && (paths as Record<string, unknown>).hotkey === 'desktopShortcut';
  } catch {
    return false;
  }
}
