// SPDX-License-Identifier: GPL-3.0-or-later
// Focus handling of the modal dialogs (the editor drawer, the import dialog): the first field
// takes focus when the dialog opens, Tab cycles inside it, and focus goes back where it was
// when the dialog closes.

import type { Attachment } from 'svelte/attachments';
import { focusableIn, isTab } from '../../shared/focus-cycle';

/** Traps focus inside the element while it exists; `initial` picks the field focused first. */
export function dialogFocus(initial?: () => HTMLElement | null | undefined): Attachment<HTMLElement> {
  return (root) => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const frame = requestAnimationFrame(() => {
      (initial?.() ?? focusableIn(root)[0])?.focus();
    });
    const onkeydown = (event: KeyboardEvent) => {
      if (!isTab(event)) return;
      const items = focusableIn(root);
      const first = items[0];
      const last = items[items.length - 1];
      if (!first || !last) return;
      if (event.shiftKey && document.activeElement === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && document.activeElement === last) {
        event.preventDefault();
        first.focus();
      }
    };
    root.addEventListener('keydown', onkeydown);
    return () => {
      cancelAnimationFrame(frame);
      root.removeEventListener('keydown', onkeydown);
      if (previous?.isConnected) previous.focus();
    };
  };
}
