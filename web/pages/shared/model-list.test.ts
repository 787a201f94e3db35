// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { matchingModels, movedHighlight } from './model-list';

describe('matchingModels', () => {
  const models = ['llama3:8b', 'Qwen2.5-7B', 'qwen2.5-coder'];
  it.each([
    ['', models],
    ['  ', models],
    ['QWEN', ['Qwen2.5-7B', 'qwen2.5-coder']],
    ['qwen2.5-7b', models], // a chosen model keeps the whole list in view
    ['mistral', []],
  ])('for %j shows %j', (typed, expected) => {
    expect(matchingModels(models, typed)).toEqual(expected);
  });
});

describe('movedHighlight', () => {
  it.each([
    [-1, 1, 3, 0],
    [-1, -1, 3, 2],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [1, 1, 3, 2],
    [0, 1, 0, -1],
  ] as const)('from %i by %i in %i entries lands on %i', (current, step, count, expected) => {
    expect(movedHighlight(current, step, count)).toBe(expected);
  });
});
