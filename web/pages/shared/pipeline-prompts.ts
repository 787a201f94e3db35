// SPDX-License-Identifier: GPL-3.0-or-later
// Answers and statuses shared by the pipeline prompts and their callers.

export type ConsentAnswer = 'once' | 'always' | 'cancel';

export type StepStatus = 'pending' | 'running' | 'done' | 'error' | 'skipped';

function pixels(value: string): number {
  const number = parseFloat(value);
  return Number.isFinite(number) ? number : 0;
}

/**
 * Grows a text field with its content up to `maxHeight` pixels of text; beyond that it
 * scrolls. The limit counts text only: the field's padding and border come on top.
 */
export function growTextField(field: HTMLTextAreaElement, maxHeight: number): void {
  const style = getComputedStyle(field);
  const padding = pixels(style.paddingTop) + pixels(style.paddingBottom);
  const border = pixels(style.borderTopWidth) + pixels(style.borderBottomWidth);
  field.style.height = 'auto';
  const text = field.scrollHeight - padding;
  const shown = Math.min(text, maxHeight);
  field.style.height = `${style.boxSizing === 'border-box' ? shown + padding + border : shown}px`;
  field.style.overflowY = text > maxHeight ? 'auto' : 'hidden';
}
