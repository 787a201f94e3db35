// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the engine's foundations (not a timed test):
//   cd web && npx vitest bench --run bench/engine-foundations.bench.ts
import { bench, describe } from 'vitest';
import { sanitizeConfig } from '../engine/config';
import { searchIcons } from '../engine/icon-search';
import { emojicryptDecode, emojicryptEncode } from '../engine/codec';

function document200(): Record<string, unknown> {
  const customTemplates = Array.from({ length: 200 }, (_, i) =>
    i % 4 === 3
      ? {
          id: `pipe-${i}`, version: 1 + (i % 5), name: `Pipeline ${i}`, icon: 'lucide:terminal', category: 'custom', kind: 'pipeline',
          steps: [
            { type: 'llm', system: 'Summarise the text in one paragraph.', user: 'Text:\n{{input}}', params: { temperature: 0.4 } },
            { type: 'command', command: "tr '[:lower:]' '[:upper:]'" },
            { type: 'assist', goal: 'count the words' },
          ],
          author: 'you',
        }
      : {
          id: `tone-${i}`, version: 1 + (i % 3), name: `Tone ${i}`, icon: i % 2 ? 'lucide:sparkles' : '🦊',
          category: ['fix', 'professional', 'rework', 'fun', 'custom'][i % 5], kind: 'llm',
          system: `Rewrite the user's text in tone number ${i}. Preserve the meaning and the language of the original.`.repeat(3),
          user: '{{input}}', author: 'you', params: { temperature: (i % 10) / 10 },
        },
  );
  return {
    version: 1, hotkey: 'Control+Shift+Space', defaultTemplateId: 'tone-0', theme: 'dark', accent: 'graphite',
    glassIntensity: 0.6, primary: { provider: 'openai', model: 'gpt-4o-mini' }, fallback: null,
    providerConfigs: { ollama: { baseUrl: 'http://localhost:11434', model: 'llama3' } },
    customTemplates,
    pinnedTemplates: ['tone-0', 'kawaii'], hiddenTemplates: ['corporate'],
    approvedPipelines: ['shout@1', ...customTemplates.filter((t) => t.kind === 'pipeline').map((t) => `${t.id}@${t.version}`)],
  };
}

const doc = document200();
const text = JSON.stringify(doc);

describe('configuration document', () => {
  bench('sanitizeConfig, 200 custom templates (parsed)', () => {
    sanitizeConfig(doc);
  });
  bench('JSON.parse + sanitizeConfig, 200 custom templates (as loadConfig does)', () => {
    sanitizeConfig(JSON.parse(text));
  });
});

describe('icon search', () => {
  bench('searchIcons("a")', () => {
    searchIcons('a');
  });
  bench('searchIcons("s")', () => {
    searchIcons('s');
  });
  bench('searchIcons("pen")', () => {
    searchIcons('pen');
  });
});

const sample = 'Grüße aus Köln — 文言文 🦊 '.repeat(400); // about 10 kB of UTF-16
const payload = emojicryptEncode(sample);
describe('emojicrypt, 10 kB text', () => {
  bench('encode', () => {
    emojicryptEncode(sample);
  });
  bench('decode', () => {
    emojicryptDecode(payload);
  });
});

