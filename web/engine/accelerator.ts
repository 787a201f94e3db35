// SPDX-License-Identifier: GPL-3.0-or-later
// Accelerator strings and their display in Linux wording: modifiers read "Ctrl", "Shift", "Alt", "Super" and the
// one-line form joins the labels with "+" ("Ctrl+Shift+Space"), as GTK shows shortcuts.

export type Modifier = 'Control' | 'Shift' | 'Alt' | 'Super';

/** Modifier names in their fixed order. */
export const MODIFIERS: readonly Modifier[] = ['Control', 'Shift', 'Alt', 'Super'];

/** What a key cap shows for each modifier. */
export const MODIFIER_LABELS: Readonly<Record<Modifier, string>> = {
  Control: 'Ctrl',
  Shift: 'Shift',
  Alt: 'Alt',
  Super: 'Super',
};

const KEY_LABELS: Readonly<Record<string, string>> = {
  Space: 'Space',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  Comma: ',',
  Period: '.',
  Slash: '/',
  Backslash: '\\',
  Backquote: '`',
  Minus: '-',
  Equal: '=',
  Quote: "'",
  Semicolon: ';',
  Enter: 'Enter',
  Tab: 'Tab',
  Backspace: 'Backspace',
  Delete: 'Delete',
  Home: 'Home',
  End: 'End',
  PageUp: 'Page Up',
  PageDown: 'Page Down',
  BracketLeft: '[',
  BracketRight: ']',
};

export function isModifier(part: unknown): part is Modifier {
  return part === 'Control' || part === 'Shift' || part === 'Alt' || part === 'Super';
}

/** Display text of a physical key name: KeyK → K, Digit1 → 1, Numpad1 → Num 1, Slash → /, F5 → F5. */
export function keyLabel(code: unknown): string {
  if (typeof code !== 'string') return '';
  if (code.startsWith('Key')) return code.slice(3);
  if (code.startsWith('Digit')) return code.slice(5);
  if (code.startsWith('Numpad')) return `Num ${code.slice(6)}`;
  return Object.hasOwn(KEY_LABELS, code) ? (KEY_LABELS[code] as string) : code;
}

/** Label of one "+"-separated part of an accelerator: a modifier's label, else its key label. */
export function acceleratorPartLabel(part: unknown): string {
  return isModifier(part) ? MODIFIER_LABELS[part] : keyLabel(part);
}

/**
 * One-line form of an accelerator: the modifiers present, in the order Control, Shift, Alt,
 * Super whatever their order in the string, then the label of the first other part, if any,
 * joined with "+". "Control+Shift+Space" → "Ctrl+Shift+Space"; "Super+Alt+KeyK" → "Alt+Super+K".
 */
export function formatAccelerator(accel: unknown): string {
  if (typeof accel !== 'string') return '';
  const parts = accel.split('+').filter((p) => p !== '');
  const labels: string[] = MODIFIERS.filter((m) => parts.includes(m)).map((m) => MODIFIER_LABELS[m]);
  const key = parts.find((p) => !isModifier(p));
  if (key !== undefined) labels.push(keyLabel(key));
  return labels.join('+');
}
