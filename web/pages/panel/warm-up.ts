// SPDX-License-Identifier: GPL-3.0-or-later
// The page loads with the program, long before the first result. The first result laid out
// pays for the result view's first render and for the fonts' first look-ups (the serif face,
// the emoji font and each emoji's glyph), all before the page can go on to paste it. Laying
// the view out once at load, unseen and removed in the same task, pays for them up front.
import { flushSync, mount, unmount } from 'svelte';
import type { Phase } from './controller.svelte';
import ResultView, { type ResultSource } from './ResultView.svelte';
import { loadRunners } from './runners';

// Letters, digits and punctuation of the kind a model answers with.
const SAMPLE_TEXT = 'The quick brown fox jumps over the lazy dog. THE QUICK BROWN FOX! 0123456789 “quoted” — (see: a/b, 50%)?';

function resultSource(phase: Phase, result: string): ResultSource {
  const nothing = () => {};
  return {
    phase,
    result,
    errorMessage: '',
    usedFallback: false,
    pasteNote: '',
    copyFlash: 0,
    canResize: true,
    retry: nothing,
    togglePicker: nothing,
    longer: nothing,
    shorter: nothing,
    paste: async () => {},
  };
}

/** Renders the result view in `phases` into a hidden box, lays each out and removes them. */
export function layOutResultView(text: string, phases: readonly Phase[] = ['streaming', 'done']): void {
  const box = document.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.inert = true;
  box.style.cssText = 'position: fixed; top: 0; left: 0; width: 640px; visibility: hidden; pointer-events: none';
  document.body.append(box);
  try {
    for (const phase of phases) {
      const view = mount(ResultView, { target: box, props: { panel: resultSource(phase, phase === 'streaming' ? '' : text) } });
      flushSync();
      void box.offsetHeight;
      void unmount(view);
    }
  } finally {
    box.remove();
  }
}

/** Every symbol a built-in codec result can hold, after some plain text. */
async function warmUpText(): Promise<string> {
  const { EMOJICRYPT_ALPHABET, EMOJICRYPT_MARKER, EMOJICRYPT_PAD } = await loadRunners();
  return SAMPLE_TEXT + String.fromCodePoint(EMOJICRYPT_MARKER, ...EMOJICRYPT_ALPHABET, EMOJICRYPT_PAD);
}

/** Marks the end of the warm-up on the page's performance timeline. */
export const WARMED_MARK = 'quillet:result-view-warmed';

/** Lays the result view out once, after the runners have loaded; failures cost only the speed-up. */
export function warmUpResultView(): void {
  warmUpText().then(
    (text) => {
      layOutResultView(text);
      performance.mark(WARMED_MARK);
    },
    () => {},
  );
}
