// SPDX-License-Identifier: GPL-3.0-or-later
// @vitest-environment jsdom
// The history access in preview mode (the page's local storage) and what a row shows.
import { beforeEach, describe, expect, it } from 'vitest';
import { appendHistory, clearHistory, firstLine, parseHistory, PREVIEW_HISTORY_KEY, readHistory, type HistoryEntry } from './history';

function entry(n: number, output = `output ${n}`): HistoryEntry {
  return { id: `id-${n}`, ts: n, templateId: 'fix', input: `input ${n}`, output };
}

beforeEach(() => localStorage.clear());

describe('preview history', () => {
  it('stores the same transform twice in a row once, and keeps the newest 20', async () => {
    await appendHistory(entry(1));
    await appendHistory({ ...entry(1), id: 'other-id', ts: 99 });
    expect((await readHistory()).map((e) => e.id)).toEqual(['id-1']);
    for (let n = 2; n <= 21; n++) await appendHistory(entry(n));
    const stored = await readHistory();
    expect(stored).toHaveLength(20);
    expect(stored[0]?.id).toBe('id-21');
    expect(stored.at(-1)?.id).toBe('id-2');
    await clearHistory();
    expect(localStorage.getItem(PREVIEW_HISTORY_KEY)).toBeNull();
  });

  it('reads anything that is not a list of entries as none', () => {
    expect(parseHistory('not json')).toEqual([]);
    expect(parseHistory('{"id":"x"}')).toEqual([]);
    expect(parseHistory(JSON.stringify([entry(1), { id: 'broken', output: 5 }, null]))).toEqual([entry(1)]);
  });
});

describe('firstLine', () => {
  it.each([
    ['one line', 'one line'],
    ['\n   second line\nthird', 'second line'],
    ['\r\n  \r\n  windows line  \r\nnext', 'windows line'],
    [' \n \t', ''],
  ])('%j shows %j', (output, shown) => {
    expect(firstLine(output)).toBe(shown);
  });
});
