// SPDX-License-Identifier: GPL-3.0-or-later
// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { isTab, wrapTarget } from './focus-cycle';

describe('wrapTarget', () => {
  function button(id: string): HTMLButtonElement {
    const element = document.createElement('button');
    element.id = id;
    return element;
  }
  const first = button('first');
  const middle = button('middle');
  const last = button('last');
  const stops = [first, middle, last];

  it.each([
    ['Tab on the last stop goes round to the first', last, false, first],
    ['Shift+Tab on the first stop goes round to the last', first, true, last],
    ['Shift+Tab with nothing focused starts from the last', document.body, true, last],
    ['Shift+Tab with no active element starts from the last', null, true, last],
    ['Tab inside the page is left to the browser', middle, false, null],
    ['Shift+Tab inside the page is left to the browser', middle, true, null],
    ['Tab with nothing focused is left to the browser', document.body, false, null],
  ])('%s', (_, active, backwards, expected) => {
    expect(wrapTarget(stops, active, backwards)).toBe(expected);
  });

  it('leaves the key alone on a page without stops', () => {
    expect(wrapTarget([], document.body, false)).toBeNull();
    expect(wrapTarget([], null, true)).toBeNull();
  });
});

describe('isTab', () => {
  it.each([
    ['Tab', { key: 'Tab', code: 'Tab' }, true],
    ['Shift+Tab as WebKitGTK reports it', { key: 'Unidentified', code: 'Tab', shiftKey: true }, true],
    ['another key', { key: 'a', code: 'KeyA' }, false],
  ])('%s', (_, init, expected) => {
    expect(isTab(new KeyboardEvent('keydown', init))).toBe(expected);
  });
});
