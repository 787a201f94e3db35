// SPDX-License-Identifier: GPL-3.0-or-later
// The icon set's names, made from the installed package at build time (engine/tools/lucide-names-plugin.ts).
declare module 'virtual:lucide-names' {
  export const LUCIDE_VERSION: string;
  /** Kebab-case names, sorted, separated by spaces. */
  export const LUCIDE_NAMES_TEXT: string;
  /** "AliasKey:kebab-name" pairs, sorted by key, separated by spaces. */
  export const LUCIDE_ALIASES_TEXT: string;
}
