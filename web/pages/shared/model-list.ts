// SPDX-License-Identifier: GPL-3.0-or-later
// Which listed models a model field shows for what was typed into it.

/**
 * All models while the field is empty or names one of them exactly (so the list stays whole once
 * a model is chosen), else those containing the typed text, compared case-insensitively.
 */
export function matchingModels(models: readonly string[], typed: string): string[] {
  const text = typed.trim().toLowerCase();
  if (text === '' || models.some((m) => m.toLowerCase() === text)) return [...models];
  return models.filter((m) => m.toLowerCase().includes(text));
}

/** The index an arrow key moves a highlight to in a list of `count` entries, wrapping; -1 for none. */
export function movedHighlight(current: number, step: 1 | -1, count: number): number {
  if (count === 0) return -1;
  if (current < 0) return step > 0 ? 0 : count - 1;
  return (current + step + count) % count;
}
