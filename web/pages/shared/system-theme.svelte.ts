// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's light or dark preference, followed live while the window is open.

import { MediaQuery } from 'svelte/reactivity';
import { resolveTheme, type ResolvedTheme } from '../../engine/appearance';

const systemDark = new MediaQuery('(prefers-color-scheme: dark)', false);

/** The look a theme value gives now: "auto" follows the desktop. */
export function currentTheme(theme: unknown): ResolvedTheme {
  return resolveTheme(theme, systemDark.current);
}
