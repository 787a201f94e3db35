// SPDX-License-Identifier: GPL-3.0-or-later
// Tab stops of a page that is a whole window. Past the last control, WebKit hands the focus to
// the window itself, a stop where nothing on screen shows it; the desktop's own windows go
// round to their first control instead, and so do ours.

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'textarea:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** Tab or Shift+Tab. WebKitGTK names Shift+Tab's key (ISO_Left_Tab) "Unidentified"; its code is Tab. */
export function isTab(event: KeyboardEvent): boolean {
  return event.key === 'Tab' || event.code === 'Tab';
}

/** The Tab stops inside `root` in document order: focusable, laid out and not hidden. */
export function focusableIn(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) =>
      element.tabIndex >= 0 &&
      element.getClientRects().length > 0 &&
      element.closest('[inert]') === null &&
      getComputedStyle(element).visibility === 'visible',
  );
}

/** The element Tab (or Shift+Tab) should move to instead of leaving the page, if any. */
export function wrapTarget(stops: readonly HTMLElement[], active: Element | null, backwards: boolean): HTMLElement | null {
  const first = stops[0];
  const last = stops[stops.length - 1];
  if (!first || !last) return null;
  if (backwards) return active === null || active === first || active.tagName === 'BODY' ? last : null;
  return active === last ? first : null;
}

/** Keeps Tab and Shift+Tab going round the page's controls; returns the function that stops it. */
export function keepTabInPage(target: Window = window): () => void {
  const onkeydown = (event: KeyboardEvent) => {
    // A dialog's own cycle, or any other handler that took the key, goes first.
    if (!isTab(event) || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
    const to = wrapTarget(focusableIn(target.document), target.document.activeElement, event.shiftKey);
    if (!to) return;
    event.preventDefault();
    to.focus();
  };
  target.addEventListener('keydown', onkeydown);
  return () => target.removeEventListener('keydown', onkeydown);
}
