// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard and highlight state of the two lists that can replace the panel's body. Each is
// created when its list opens and dropped when it closes, so both start afresh every time.

import { pickerContents, pickerHighlight, type Template } from '../../engine/templates';
import type { HistoryEntry } from '../shared/history';

const PAGE_STEP = 5;

export interface PickerSource {
  templates: readonly Template[];
  pinned: unknown;
  hidden: unknown;
}

/** The row index a navigation key moves to from `index` in a list of `count` rows, or null. */
export function movedIndex(key: string, index: number, count: number, pageKeys: boolean): number | null {
  if (count === 0) return null;
  const last = count - 1;
  const clamp = (i: number) => Math.max(0, Math.min(last, i));
  switch (key) {
    case 'ArrowDown':
      return clamp(index + 1);
    case 'ArrowUp':
      return clamp(index - 1);
    case 'PageDown':
      return pageKeys ? clamp(index + PAGE_STEP) : null;
    case 'PageUp':
      return pageKeys ? clamp(index - PAGE_STEP) : null;
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return null;
  }
}

function isTypedCharacter(event: KeyboardEvent): boolean {
  return [...event.key].length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
}

export class TemplatePicker {
  filter = $state('');
  private requested = $state<string | null>(null);
  readonly contents = $derived.by(() => this.computeContents());
  readonly highlighted = $derived(pickerHighlight(this.contents.flat, this.requested));

  constructor(
    private readonly source: () => PickerSource,
    activeId: string,
    private readonly onpick: (template: Template) => void,
  ) {
    this.requested = activeId;
  }

  private computeContents() {
    const { templates, pinned, hidden } = this.source();
    return pickerContents(templates, { filter: this.filter, pinned, hidden });
  }

  highlight(id: string): void {
    this.requested = id;
  }

  /** A highlight the filter hid moves to the first row for good, so widening the filter again keeps it there. */
  private setFilter(filter: string): void {
    this.filter = filter;
    this.requested = this.highlighted;
  }

  pick(template: Template): void {
    this.onpick(template);
  }

  /** Takes a key press meant for the picker; true when it was consumed. */
  handleKey(event: KeyboardEvent): boolean {
    const flat = this.contents.flat;
    const index = flat.findIndex((t) => t.id === this.highlighted);
    const moved = movedIndex(event.key, index, flat.length, true);
    if (moved !== null) {
      this.requested = flat[moved]?.id ?? null;
    } else if (event.key === 'Enter') {
      const template = flat[index];
      if (template) this.onpick(template);
    } else if (event.key === 'Backspace' || event.key === 'Delete') {
      this.setFilter([...this.filter].slice(0, -1).join(''));
    } else if (isTypedCharacter(event)) {
      this.setFilter(this.filter + event.key);
    } else {
      return ['ArrowDown', 'ArrowUp', 'PageDown', 'PageUp', 'Home', 'End'].includes(event.key);
    }
    return true;
  }
}

export interface HistoryActions {
  recopy: (entry: HistoryEntry) => void;
  paste: (entry: HistoryEntry) => void;
}

export class HistoryList {
  private requested = $state<string | null>(null);
  readonly highlighted = $derived.by(() => {
    const entries = this.entries();
    return entries.some((e) => e.id === this.requested) ? this.requested : (entries[0]?.id ?? null);
  });

  constructor(
    private readonly entries: () => readonly HistoryEntry[],
    private readonly actions: HistoryActions,
  ) {}

  highlight(id: string): void {
    this.requested = id;
  }

  /** Takes a key press while the list has focus; true when it was consumed. */
  handleKey(event: KeyboardEvent): boolean {
    const entries = this.entries();
    const index = entries.findIndex((e) => e.id === this.highlighted);
    const moved = movedIndex(event.key, index, entries.length, false);
    if (moved !== null) {
      this.requested = entries[moved]?.id ?? null;
      return true;
    }
    const entry = entries[index];
    if (event.key !== 'Enter' || !entry) return false;
    if (event.ctrlKey) this.actions.paste(entry);
    else this.actions.recopy(entry);
    return true;
  }
}
