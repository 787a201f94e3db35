// SPDX-License-Identifier: GPL-3.0-or-later
// One choice out of a few as a keyboard expects it (role radiogroup): the group is a single Tab
// stop on its checked option, and the arrow keys, Home and End move to another option and
// choose it.

const NEXT: Readonly<Record<string, number>> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

function options(group: HTMLElement): HTMLElement[] {
  return [...group.querySelectorAll<HTMLElement>('[role=radio]')].filter(
    (option) => !(option as HTMLButtonElement).disabled,
  );
}

function updateTabStops(group: HTMLElement): void {
  const all = options(group);
  const checked = all.find((option) => option.getAttribute('aria-checked') === 'true') ?? all[0];
  for (const option of all) option.tabIndex = option === checked ? 0 : -1;
}

function targetIndex(key: string, from: number, count: number): number | null {
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  const step = NEXT[key];
  return step === undefined ? null : (from + step + count) % count;
}

/** Svelte action for an element holding `[role=radio]` buttons that choose on click. */
export function radioGroup(group: HTMLElement): { destroy(): void } {
  const onKeydown = (event: KeyboardEvent) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const all = options(group);
    const from = all.findIndex((option) => option === document.activeElement);
    const to = targetIndex(event.key, Math.max(from, 0), all.length);
    const option = to === null ? undefined : all[to];
    if (!option) return;
    event.preventDefault();
    option.focus();
    option.click();
  };
  const watcher = new MutationObserver(() => updateTabStops(group));
  watcher.observe(group, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-checked', 'disabled'] });
  group.addEventListener('keydown', onKeydown);
  updateTabStops(group);
  return {
    destroy() {
      watcher.disconnect();
      group.removeEventListener('keydown', onKeydown);
    },
  };
}
