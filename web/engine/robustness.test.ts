// SPDX-License-Identifier: GPL-3.0-or-later
// Every public routine takes any JSON value (and a few values JSON cannot hold) without
// throwing: numbers of any size, NaN, nested garbage, strings where objects belong, 10 MB strings.
import { describe, expect, it, vi } from 'vitest';
import * as engine from './index';

vi.mock('../bridge/index', () => ({
  isPreview: () => false,
  invoke: async (cmd: string) => {
    if (cmd === 'read_config') return JSON.stringify(nasty());
    return null;
  },
}));

const BIG = 'x'.repeat(10 * 1024 * 1024);
const MID = 'y'.repeat(100_000);
let deep: unknown = 'bottom';
for (let i = 0; i < 20_000; i++) deep = [deep];
let deepObject: unknown = {};
for (let i = 0; i < 20_000; i++) deepObject = { a: deepObject };

function nasty(): Record<string, unknown> {
  return {
    version: 1e308, hotkey: MID, defaultTemplateId: { id: 'fix' }, autoPasteBack: 'yes', launchAtLogin: null,
    theme: ['dark'], accent: MID, glassIntensity: -1e308, autoCheckUpdates: 0, globalPrompt: BIG,
    primary: { provider: 1, model: 'm' }, fallback: 'openai', providerConfigs: { ollama: MID, x: [1] },
    customTemplates: [null, 5, MID, [], { id: MID }, { id: 'ok-one', name: MID, category: 'fun', system: MID, icon: MID },
      { id: 'pipe', name: 'P', category: 'fun', kind: 'pipeline', steps: [[], { type: 'command', command: MID }] },
      { id: 'pipe-2', name: 'P', category: 'fun', kind: 'pipeline', steps: [{ type: 'command', command: MID }] }],
    templateHotkeys: { 1: 5, 2: null, x: MID }, pinnedTemplates: [MID, 1e308, {}], hiddenTemplates: MID,
    approvedPipelines: [MID, 'shout@1', null, 'pipe-2@1'], panelPosition: 0, wizardCompleted: 'true', prefillFrom: MID,
    axHintDismissedForever: [],
  };
}

const VALUES: unknown[] = [
  undefined, null, true, false, 0, -0, 1, -1, 0.5, 1e308, -1e308, Number.MAX_SAFE_INTEGER * 4, Infinity, -Infinity, NaN,
  '', ' ', 'fix', 'lucide:pen-line', 'lucide:', '{{input}}', '🧪', '\ud800', BIG, '{}', '[]',
  [], [null], [BIG], {}, { id: 'fix' }, { id: 5, name: [], kind: {} }, nasty(), deep, deepObject,
  { id: deep, version: deep, name: deep, kind: 'pipeline', steps: [deep], system: deep, params: deep, category: deep },
  JSON.parse('{"__proto__": {"id": "x"}, "constructor": 1}'),
];

const SMALL: unknown[] = [undefined, null, 3, NaN, -1e308, 'x', '1', [], ['fix'], {}, { 1: 'fix' }, deep, deepObject];

const CALLS: Record<string, (a: unknown, b: unknown, c: unknown) => unknown> = {
  defaultConfig: () => engine.defaultConfig(),
  sanitizeConfig: (a) => engine.sanitizeConfig(a),
  resolveDefaultTemplateId: (a, b) => engine.resolveDefaultTemplateId(a, b as string),
  resolveTheme: (a, b) => engine.resolveTheme(a, b as boolean),
  accentColor: (a, b) => engine.accentColor(a, b as 'light'),
  glassValues: (a) => engine.glassValues(a),
  panelMaterial: (a, b) => engine.panelMaterial(a as 'dark', b),
  validateTemplate: (a, b) => engine.validateTemplate(a, b as { allowExecutable?: boolean }),
  checkPrompt: (a) => engine.checkPrompt(a),
  checkStep: (a, b) => engine.checkStep(a, b as number),
  importTemplate: (a) => engine.importTemplate(a),
  exportTemplate: (a) => engine.exportTemplate(a),
  uniqueTemplateId: (a, b) => engine.uniqueTemplateId(a, b),
  defaultTemplateHotkeys: (a, b) => engine.defaultTemplateHotkeys(a, b),
  hotkeyFor: (a, b) => engine.hotkeyFor(a, b),
  assignHotkey: (a, b, c) => engine.assignHotkey(a, b as string, c as string),
  removeHotkey: (a, b) => engine.removeHotkey(a, b),
  toggleInList: (a, b) => engine.toggleInList(a, b),
  splitPinned: (a, b) => engine.splitPinned(a as never, b),
  pickerContents: (a, b) => engine.pickerContents(a as never, { filter: b as string, pinned: b, hidden: a }),
  pickerHighlight: (a, b) => engine.pickerHighlight(Array.isArray(a) ? (a as never) : [], b),
  approvalId: (a) => engine.approvalId(a),
  isApproved: (a, b) => engine.isApproved(a, b),
  addApproval: (a, b) => engine.addApproval(a, b),
  needsApproval: (a, b) => engine.needsApproval(a, b),
  searchIcons: (a, b) => engine.searchIcons(a, b),
  resolveIcon: (a) => engine.resolveIcon(a),
  emojicryptEncode: (a) => engine.emojicryptEncode(a),
  emojicryptDecode: (a) => engine.emojicryptDecode(a),
  emojicryptToggle: (a) => engine.emojicryptToggle(a),
  relativeTime: (a, b) => engine.relativeTime(a, b),
  keyLabel: (a) => engine.keyLabel(a),
  formatAccelerator: (a) => engine.formatAccelerator(a),
  parseChangelog: (a) => engine.parseChangelog(a),
  providerSettings: (a, b) => engine.providerSettings(a, b as string),
};

describe('bad input', () => {
  for (const [name, call] of Object.entries(CALLS)) {
    it(`${name} never throws`, () => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      try {
        for (const a of VALUES) {
          expect(() => call(a, undefined, undefined)).not.toThrow();
          if (call.length < 2) continue; // one argument: nothing to combine
          for (const b of SMALL) {
            expect(() => call(a, b, b)).not.toThrow();
            expect(() => call(b, a, a)).not.toThrow();
          }
        }
      } finally {
        warn.mockRestore();
      }
    }, 120_000);
  }

  it('sanitises the nasty document into a valid one', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const doc = engine.sanitizeConfig(nasty());
    warn.mockRestore();
    expect(doc.version).toBe(1);
    expect(doc.theme).toBe('auto');
    expect(doc.customTemplates.map((t) => t.id)).toEqual(['ok-one', 'pipe-2']);
    expect(doc.customTemplates[0]?.icon).toBe(MID);
    expect(doc.approvedPipelines).toEqual(['shout@1', 'pipe-2@1']);
    expect(doc.globalPrompt).toBe(BIG);
    expect(engine.sanitizeConfig(JSON.parse(engine.serializeConfig(doc)))).toEqual(doc);
  });

  it('loads and queues with garbage without failing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(engine.loadConfig()).resolves.toMatchObject({ version: 1 });
    for (const v of VALUES) engine.queueConfigPatch(v as never);
    engine.queueConfigPatch({ theme: deep, globalPrompt: BIG, customTemplates: deepObject, glassIntensity: NaN } as never);
    await expect(engine.flushConfigPatches()).resolves.toBeUndefined();
    warn.mockRestore();
  }, 60_000);

  it('round-trips a 10 MB text through the codec', () => {
    const text = 'Grüße, 世界 🦊 '.repeat(700_000); // about 10 MB of UTF-16
    const payload = engine.emojicryptEncode(text);
    expect(engine.emojicryptToggle(payload)).toEqual({ ok: true, text });
    expect(engine.emojicryptDecode(payload + 'x')).toEqual({ ok: false, error: 'invalid emojicrypt character: x' });
  }, 60_000);
});
