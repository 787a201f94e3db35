// SPDX-License-Identifier: GPL-3.0-or-later
// The one-line verdict on selection capture shown in the General section, from the last
// capture diagnosis the core kept.

import { ACCESS_TEXTS } from '../shared/accessibility';

export const NOT_TESTED = 'Not tested yet — press your hotkey over some selected text, or use Test now.';
export const NOT_READY = ACCESS_TEXTS.diagnosisOff;

type Diagnosis = Record<string, unknown>;

const RULES: readonly [(d: Diagnosis) => boolean, string][] = [
  [(d) => d.axTrusted !== true, NOT_READY],
  [(d) => d.axResult === 'found', 'Working — the last attempt read your selection directly.'],
  [(d) => d.axResult === 'empty', 'Working — the frontmost app reported a focused field with nothing selected.'],
  [(d) => d.fallbackResult === 'success', 'Frontmost app didn\'t expose a selection directly; clipboard fallback used.'],
  [
    (d) => d.fallbackResult === 'noChange',
    'Frontmost app didn\'t respond to the clipboard fallback — it may not support Ctrl+C here.',
  ],
  [(d) => d.fallbackResult === 'emptyAfterChange', 'Clipboard fallback ran but came back empty.'],
  [(d) => d.fallbackResult === 'skippedSelfFrontmost', 'Quillet itself was frontmost when this ran — nothing to capture.'],
  [
    (d) => d.fallbackResult === 'skippedNoFrontmost',
    'Couldn\'t tell which app was frontmost, so no fallback was attempted.',
  ],
  [(d) => d.fallbackResult === 'eventError', 'Couldn\'t send the copy keystroke on this computer.'],
  [
    (d) => d.fallbackResult === 'skippedNoKeyboard',
    'The frontmost app didn\'t expose a selection, and this Wayland session lets no app send the copy keystroke — '
      + 'select text in an app with accessibility support.',
  ],
  [(d) => d.axResult === 'timeout', 'The frontmost app didn\'t respond in time.'],
];

/** The diagnosis when the value is one (a JSON object); null otherwise. */
export function asDiagnosis(value: unknown): Diagnosis | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Diagnosis) : null;
}

/** The line for a diagnosis: the first rule that applies. */
export function diagnosisLine(diagnosis: Diagnosis | null): string {
  if (diagnosis === null) return NOT_TESTED;
  return RULES.find(([applies]) => applies(diagnosis))?.[1] ?? 'The frontmost app doesn\'t expose a selection Quillet can read.';
}
