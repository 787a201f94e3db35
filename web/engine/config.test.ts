// SPDX-License-Identifier: GPL-3.0-or-later
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CONFIG_KEYS,
  defaultConfig,
  mergeConfigPatch,
  providerSettings,
  resolveDefaultTemplateId,
  sanitizeConfig,
  serializeConfig,
} from './config';
import { BUILTIN_TEMPLATES } from './templates';

const bridge = vi.hoisted(() => ({
  invoke: vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>(),
  emit: vi.fn<(event: string, payload?: unknown) => Promise<void>>(async () => {}),
  isPreview: vi.fn(() => false),
}));
vi.mock('../bridge/index', () => bridge);

const DEFAULT_SLOTS = { 1: 'fix', 2: 'formal', 3: 'devspeak', 4: 'diplomatic', 5: 'concise', 6: 'expand', 7: 'translate', 8: 'kawaii', 9: 'ancient' };

const custom = (id: string, over: Record<string, unknown> = {}) => ({ id, name: id, category: 'custom', system: 'Sys', ...over });

describe('defaultConfig', () => {
  it('has the 22 keys in order with their defaults', () => {
    const doc = defaultConfig();
    expect(Object.keys(doc)).toEqual(CONFIG_KEYS);
    expect(CONFIG_KEYS).toHaveLength(22);
    expect(doc).toEqual({
      version: 1, hotkey: 'Control+Shift+Space', defaultTemplateId: 'fix', autoPasteBack: false, launchAtLogin: false,
      theme: 'auto', accent: 'blue-pencil', glassIntensity: 0.7, autoCheckUpdates: true, globalPrompt: '',
      primary: null, fallback: null, providerConfigs: {}, customTemplates: [], templateHotkeys: DEFAULT_SLOTS,
      pinnedTemplates: [], hiddenTemplates: [], approvedPipelines: [], panelPosition: 'compose', wizardCompleted: false,
      prefillFrom: 'selection-then-clipboard', axHintDismissedForever: false,
    });
  });
  it('returns a fresh object each time', () => {
    const a = defaultConfig();
    a.pinnedTemplates.push('x');
    expect(defaultConfig().pinnedTemplates).toEqual([]);
  });
});

describe('sanitizeConfig', () => {
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => warn.mockRestore());

  it.each([[null], [[]], ['{}'], [42], [true], [undefined]])('gives the defaults for %j', (value) => {
    expect(sanitizeConfig(value)).toEqual(defaultConfig());
  });

  it('gives the defaults with the derived hotkey map for {}', () => {
    expect(sanitizeConfig({})).toEqual(defaultConfig());
  });

  it.each([
    ['a theme outside the three', { theme: 'sepia' }, { theme: 'auto' }],
    ['a theme in other case', { theme: 'Dark' }, { theme: 'auto' }],
    ['a known theme', { theme: 'dark' }, { theme: 'dark' }],
    ['an unknown accent', { accent: 'red' }, { accent: 'blue-pencil' }],
    ['a known accent', { accent: 'verdigris' }, { accent: 'verdigris' }],
    ['a glass intensity as a string', { glassIntensity: '0.5' }, { glassIntensity: 0.7 }],
    ['a huge glass intensity', { glassIntensity: 1e308 }, { glassIntensity: 1e308 }],
    ['NaN glass intensity', { glassIntensity: NaN }, { glassIntensity: 0.7 }],
    ['an infinite glass intensity (1e400 in the file)', { glassIntensity: Infinity }, { glassIntensity: 0.7 }],
    ['a primary without model', { primary: { provider: 'openai' } }, { primary: null }],
    ['a primary with extra fields', { primary: { provider: 'openai', model: 'm', note: [1] } }, { primary: { provider: 'openai', model: 'm', note: [1] } }],
    ['a fallback as a list', { fallback: ['openai', 'm'] }, { fallback: null }],
    ['version 7', { version: 7 }, { version: 1 }],
    ['version as a string', { version: '2' }, { version: 1 }],
    ['a numeric hotkey', { hotkey: 5 }, { hotkey: 'Control+Shift+Space' }],
    ['a boolean as a string', { autoPasteBack: 'true' }, { autoPasteBack: false }],
    ['a boolean', { wizardCompleted: true }, { wizardCompleted: true }],
    ['an unknown panel position', { panelPosition: 'left' }, { panelPosition: 'compose' }],
    ['a prefill source', { prefillFrom: 'off' }, { prefillFrom: 'off' }],
    ['provider configs as a list', { providerConfigs: [] }, { providerConfigs: {} }],
    ['provider configs with odd entries', { providerConfigs: { a: 1, b: { baseUrl: 2 } } }, { providerConfigs: { a: 1, b: { baseUrl: 2 } } }],
    ['pinned templates as an object', { pinnedTemplates: { 0: 'fix' } }, { pinnedTemplates: [] }],
    ['pinned templates with garbage elements', { pinnedTemplates: [1, null, 'fix'] }, { pinnedTemplates: [1, null, 'fix'] }],
    ['custom templates not a list', { customTemplates: { a: 1 } }, { customTemplates: [] }],
  ])('%s', (_label, input, expected) => {
    expect(sanitizeConfig(input)).toMatchObject(expected);
  });

  it('derives the hotkey map from the pinned and hidden lists when the key is absent', () => {
    expect(sanitizeConfig({ pinnedTemplates: ['translate', 'kawaii'] }).templateHotkeys).toEqual({
      1: 'translate', 2: 'kawaii', 3: 'fix', 4: 'formal', 5: 'devspeak', 6: 'diplomatic', 7: 'concise', 8: 'expand', 9: 'ancient',
    });
  });

  it('moves a hidden default to the first visible built-in', () => {
    const doc = sanitizeConfig({ hiddenTemplates: ['fix'], defaultTemplateId: 'fix' });
    expect(doc.defaultTemplateId).toBe('formal');
    expect(doc.templateHotkeys).toMatchObject({ 1: 'formal' });
    const allHidden = BUILTIN_TEMPLATES.map((t) => t.id);
    expect(sanitizeConfig({ hiddenTemplates: allHidden, defaultTemplateId: 'fix' }).defaultTemplateId).toBe('fix');
    expect(sanitizeConfig({ defaultTemplateId: 'no-such-template' }).defaultTemplateId).toBe('no-such-template');
  });

  it('keeps a present hotkey map, even an empty one, and keeps the default map for a failing one', () => {
    expect(sanitizeConfig({ templateHotkeys: {} }).templateHotkeys).toEqual({});
    expect(sanitizeConfig({ templateHotkeys: { 3: 'kawaii' } }).templateHotkeys).toEqual({ 3: 'kawaii' });
    expect(sanitizeConfig({ templateHotkeys: [], pinnedTemplates: ['kawaii'] }).templateHotkeys).toEqual(DEFAULT_SLOTS);
    expect(sanitizeConfig({ templateHotkeys: null, hiddenTemplates: ['fix'] }).templateHotkeys).toEqual(DEFAULT_SLOTS);
  });

  it('keeps only approvals of current executable pipelines', () => {
    expect(sanitizeConfig({ approvedPipelines: ['shout@1', 'shout@2', 5, 'fix@1'] }).approvedPipelines).toEqual(['shout@1']);
    const pipe = custom('mine', { kind: 'pipeline', version: 3, steps: [{ type: 'assist', goal: 'g' }] });
    const llmPipe = custom('soft', { kind: 'pipeline', steps: [{ type: 'llm', system: 's' }] });
    const bad = custom('Bad', { kind: 'pipeline', steps: [{ type: 'assist', goal: 'g' }] });
    expect(
      sanitizeConfig({ customTemplates: [pipe, llmPipe, bad], approvedPipelines: ['mine@3', 'mine@2', 'soft@1', 'Bad@1', 'mine@3'] }).approvedPipelines,
    ).toEqual(['mine@3', 'mine@3']);
    expect(sanitizeConfig({ approvedPipelines: 'shout@1' }).approvedPipelines).toEqual([]);
  });

  it('drops only the invalid custom templates, with a log line each', () => {
    const doc = sanitizeConfig({ customTemplates: [custom('good-one'), custom('Bad_Id'), 7, custom('good-two', { extra: 1 })] });
    expect(doc.customTemplates.map((t) => t.id)).toEqual(['good-one', 'good-two']);
    expect(doc.customTemplates[1]).not.toHaveProperty('extra');
    expect(warn.mock.calls).toEqual([
      ['Dropped invalid custom template (Bad_Id): id must be 2-32 lowercase letters, digits, or hyphens'],
      ['Dropped invalid custom template (index 2): template must be an object'],
    ]);
  });

  it('keeps executable custom pipelines (they come from this machine)', () => {
    const doc = sanitizeConfig({ customTemplates: [custom('run', { kind: 'pipeline', steps: [{ type: 'command', command: 'ls' }] })] });
    expect(doc.customTemplates).toHaveLength(1);
  });

  it('ignores inherited and unknown keys', () => {
    const input = JSON.parse('{"__proto__": {"theme": "dark"}, "bogus": 1, "constructor": 2}');
    const doc = sanitizeConfig(input);
    expect(doc).toEqual(defaultConfig());
    expect(doc).not.toHaveProperty('bogus');
  });

  it('does not share the input lists', () => {
    const pinned = ['fix'];
    const doc = sanitizeConfig({ pinnedTemplates: pinned });
    doc.pinnedTemplates.push('formal');
    expect(pinned).toEqual(['fix']);
  });
});

describe('written form', () => {
  it('is two-space JSON in key order, equal to JSON.stringify for an ordinary document', () => {
    const doc = sanitizeConfig({ customTemplates: [custom('aa', { params: { temperature: 0.5 } })], primary: { provider: 'openai', model: 'm' } });
    expect(serializeConfig(doc)).toBe(JSON.stringify(doc, null, 2));
  });
  it('drops unknown keys and orders templateHotkeys keys ascending', () => {
    const text = serializeConfig({ bogus: 1, templateHotkeys: { b: 'x', 9: 'nine', 10: 'ten', 1: 'one' }, version: 1 } as Record<string, unknown>);
    expect(text).toBe('{\n  "version": 1,\n  "templateHotkeys": {\n    "1": "one",\n    "10": "ten",\n    "9": "nine",\n    "b": "x"\n  }\n}');
    expect(serializeConfig({ templateHotkeys: {} } as Record<string, unknown>)).toBe('{\n  "templateHotkeys": {}\n}');
    expect(Object.keys(JSON.parse(serializeConfig(defaultConfig())))).toEqual(CONFIG_KEYS);
  });
});

describe('merge and helpers', () => {
  it('merges providerConfigs one level, replacing named entries whole', () => {
    const loaded = sanitizeConfig({ providerConfigs: { ollama: { baseUrl: 'http://a', model: 'llama' }, openai: { model: 'gpt' } } });
    const next = mergeConfigPatch(loaded, { providerConfigs: { ollama: { baseUrl: 'http://b' } }, theme: 'dark', junk: 1 });
    expect(next.providerConfigs).toEqual({ ollama: { baseUrl: 'http://b' }, openai: { model: 'gpt' } });
    expect(next.theme).toBe('dark');
    expect(next).not.toHaveProperty('junk');
  });
  it('resolves the default template id', () => {
    expect(resolveDefaultTemplateId([], 'kawaii')).toBe('kawaii');
    expect(resolveDefaultTemplateId(['kawaii', 'fix'], 'kawaii')).toBe('formal');
    expect(resolveDefaultTemplateId('junk', 'kawaii')).toBe('kawaii');
  });
  it('reads provider settings safely', () => {
    const doc = sanitizeConfig({ providerConfigs: { a: { baseUrl: 'u', model: 3 }, b: 'junk' } });
    expect(providerSettings(doc, 'a')).toEqual({ baseUrl: 'u' });
    expect(providerSettings(doc, 'b')).toEqual({});
    expect(providerSettings(doc, 'toString')).toEqual({});
    expect(providerSettings(null, 'a')).toEqual({});
  });
});

// ---- loading and the write queue, against a fake bridge -------------------------------------

type ConfigModule = typeof import('./config');

describe('loadConfig and the write queue', () => {
  let stored: string | null;
  let writes: string[];
  let readFails: boolean;
  let writeFails: boolean;
  let cfg: ConfigModule;

  beforeEach(async () => {
    vi.useFakeTimers();
    stored = '{}';
    writes = [];
    readFails = false;
    writeFails = false;
    bridge.isPreview.mockReturnValue(false);
    bridge.invoke.mockReset();
    bridge.invoke.mockImplementation(async (cmd, args) => {
      if (cmd === 'read_config') {
        if (readFails) throw 'permission denied';
        return stored;
      }
      if (cmd === 'write_config') {
        if (writeFails) throw 'disk full';
        const json = (args as { json: string }).json;
        writes.push(json);
        stored = json;
        return null;
      }
      throw `unknown command ${cmd}`;
    });
    vi.resetModules();
    cfg = await import('./config');
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('loads the sanitised stored document', async () => {
    stored = JSON.stringify({ theme: 'dark', pinnedTemplates: ['kawaii'] });
    const doc = await cfg.loadConfig();
    expect(doc.theme).toBe('dark');
    expect(doc.templateHotkeys).toMatchObject({ 1: 'kawaii', 2: 'fix' });
    expect(bridge.invoke).toHaveBeenCalledWith('read_config');
  });

  it.each([
    ['unparsable text', () => (stored = '{ nope')],
    ['a failed read', () => (readFails = true)],
    ['a value that is not an object', () => (stored = '[1,2]')],
    ['a reply that is not text', () => (stored = 5 as unknown as string)],
  ])('gives the defaults for %s', async (_label, setup) => {
    setup();
    await expect(cfg.loadConfig()).resolves.toEqual(cfg.defaultConfig());
  });

  it('writes two patches within 250 ms once, the later value winning', async () => {
    cfg.queueConfigPatch({ theme: 'dark', globalPrompt: 'one' });
    await vi.advanceTimersByTimeAsync(200);
    cfg.queueConfigPatch({ globalPrompt: 'two', accent: 'graphite' });
    await vi.advanceTimersByTimeAsync(249);
    expect(writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await cfg.flushConfigPatches();
    expect(writes).toHaveLength(1);
    const doc = JSON.parse(writes[0] as string);
    expect(doc).toMatchObject({ theme: 'dark', globalPrompt: 'two', accent: 'graphite', version: 1 });
    expect(writes[0]).toBe(cfg.serializeConfig(doc));
  });

  it('re-reads the stored text at each write and replaces only the patched keys', async () => {
    stored = JSON.stringify({ theme: 'light', hotkey: 'Super+KeyK', bogus: true, version: 3 });
    cfg.queueConfigPatch({ accent: 'verdigris' });
    // another window writes meanwhile
    stored = JSON.stringify({ theme: 'dark', hotkey: 'Alt+KeyJ' });
    await cfg.flushConfigPatches();
    const doc = JSON.parse(writes[0] as string);
    expect(doc).toMatchObject({ theme: 'dark', hotkey: 'Alt+KeyJ', accent: 'verdigris', version: 1 });
    expect(doc).not.toHaveProperty('bogus');
  });

  it('merges providerConfigs with the stored entries', async () => {
    stored = JSON.stringify({ providerConfigs: { ollama: { baseUrl: 'http://old', model: 'llama3' }, openai: { model: 'gpt' } } });
    cfg.queueConfigPatch({ providerConfigs: { ollama: { baseUrl: 'http://new' } } });
    await cfg.flushConfigPatches();
    expect(JSON.parse(writes[0] as string).providerConfigs).toEqual({ ollama: { baseUrl: 'http://new' }, openai: { model: 'gpt' } });
  });

  it('flush writes at once and resolves after the write', async () => {
    cfg.queueConfigPatch({ wizardCompleted: true });
    await cfg.flushConfigPatches();
    expect(writes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toHaveLength(1); // the timer was cancelled
    await cfg.flushConfigPatches();
    expect(writes).toHaveLength(1); // nothing pending
  });

  it('runs merge-saves one after another', async () => {
    let release!: () => void;
    let active = 0;
    let maxActive = 0;
    const base = bridge.invoke.getMockImplementation()!;
    bridge.invoke.mockImplementation(async (cmd, args) => {
      if (cmd === 'write_config') {
        active++;
        maxActive = Math.max(maxActive, active);
        if (writes.length === 0) await new Promise<void>((r) => (release = r));
        active--;
      }
      return base(cmd, args);
    });
    cfg.queueConfigPatch({ theme: 'dark' });
    const first = cfg.flushConfigPatches();
    await vi.advanceTimersByTimeAsync(0);
    cfg.queueConfigPatch({ accent: 'graphite' });
    const second = cfg.flushConfigPatches();
    await vi.advanceTimersByTimeAsync(0);
    release();
    await Promise.all([first, second]);
    expect(maxActive).toBe(1);
    expect(writes).toHaveLength(2);
    expect(JSON.parse(writes[1] as string)).toMatchObject({ theme: 'dark', accent: 'graphite' });
  });

  it('takes the values as they are when queued', async () => {
    const pinned = ['fix'];
    cfg.queueConfigPatch({ pinnedTemplates: pinned });
    pinned.push('formal');
    await cfg.flushConfigPatches();
    expect(JSON.parse(writes[0] as string).pinnedTemplates).toEqual(['fix']);
  });

  it('fails silently and keeps the queue working', async () => {
    writeFails = true;
    cfg.queueConfigPatch({ theme: 'dark' });
    await expect(cfg.flushConfigPatches()).resolves.toBeUndefined();
    writeFails = false;
    cfg.queueConfigPatch({ accent: 'graphite' });
    await cfg.flushConfigPatches();
    expect(JSON.parse(writes[0] as string)).toMatchObject({ theme: 'auto', accent: 'graphite' });
  });

  it('does not replace the stored document when the read command fails', async () => {
    readFails = true;
    cfg.queueConfigPatch({ theme: 'dark' });
    await cfg.flushConfigPatches();
    expect(writes).toHaveLength(0);
  });

  it('writes the defaults plus the patch over unparsable stored text', async () => {
    stored = 'garbage';
    cfg.queueConfigPatch({ theme: 'dark' });
    await cfg.flushConfigPatches();
    expect(JSON.parse(writes[0] as string)).toEqual({ ...cfg.defaultConfig(), theme: 'dark' });
  });

  describe('over stored text that became unreadable', () => {
    const shown = { hotkey: 'Super+KeyK', wizardCompleted: true, primary: { provider: 'ollama', model: 'llama3' } };
    const keptAnswer = { keptAs: '/c/config.json.unreadable-2026-01-01-000000', reason: 'syntax error' };

    // Whether the fake core finds the stored text unreadable and keeps it aside at the next write.
    let coreKeeps: boolean;
    beforeEach(() => {
      coreKeeps = false;
      const base = bridge.invoke.getMockImplementation()!;
      bridge.invoke.mockImplementation(async (cmd, args) => {
        const kept = cmd === 'write_config' && coreKeeps;
        const answer = await base(cmd, args);
        coreKeeps &&= !kept;
        return kept ? keptAnswer : answer;
      });
      bridge.emit.mockClear();
    });

    // The core has nothing to keep of a file of white space, and says nothing.
    const breakages: [string, string, boolean][] = [
      ['a trailing comma', '{\n  "hotkey": "Super+KeyK",\n}', true],
      ['a number too large to hold', '{"hotkey": "Alt+KeyJ", "glassIntensity": 1e400}', true],
      ['a list', '[1, 2]', true],
      ['nothing but white space', '  \n', false],
    ];

    it.each(breakages)('a page that read the settings writes its copy with the change (%s)', async (_label, broken, kept) => {
      stored = JSON.stringify(shown);
      const copy = await cfg.loadConfig();
      stored = broken;
      coreKeeps = kept;
      expect(await cfg.loadConfig()).toEqual(copy);
      cfg.queueConfigPatch({ theme: 'dark' });
      await cfg.flushConfigPatches();
      expect(JSON.parse(writes[0] as string)).toEqual({ ...copy, theme: 'dark' });
      if (kept) expect(bridge.emit).toHaveBeenCalledWith('quillet://config-kept', { ...keptAnswer, savedFrom: 'copy' });
      else expect(bridge.emit).not.toHaveBeenCalled();
    });

    it('a page whose copy came from its own earlier write keeps that write', async () => {
      cfg.queueConfigPatch({ hotkey: 'Alt+KeyQ', wizardCompleted: true });
      await cfg.flushConfigPatches();
      stored = '{ oops';
      coreKeeps = true;
      cfg.queueConfigPatch({ accent: 'graphite' });
      await cfg.flushConfigPatches();
      expect(JSON.parse(writes[1] as string)).toMatchObject({ hotkey: 'Alt+KeyQ', wizardCompleted: true, accent: 'graphite' });
    });

    it('a page that never read the settings writes the defaults with the change, and says so', async () => {
      stored = '{ oops';
      coreKeeps = true;
      cfg.queueConfigPatch({ theme: 'dark' });
      await cfg.flushConfigPatches();
      expect(JSON.parse(writes[0] as string)).toEqual({ ...cfg.defaultConfig(), theme: 'dark' });
      expect(bridge.emit).toHaveBeenCalledWith('quillet://config-kept', { ...keptAnswer, savedFrom: 'defaults' });
    });
  });

  it('ignores patches that are not objects and keys outside the document', async () => {
    cfg.queueConfigPatch(null as never);
    cfg.queueConfigPatch('theme' as never);
    await cfg.flushConfigPatches();
    expect(writes).toHaveLength(0);
    cfg.queueConfigPatch({ bogus: 1, __proto__: { theme: 'dark' } } as never);
    await cfg.flushConfigPatches();
    expect(JSON.parse(writes[0] as string)).toEqual(cfg.defaultConfig());
  });

  it('uses local storage under quillet-dev-config in preview mode', async () => {
    const store = new Map<string, string>();
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
      removeItem: (k: string) => void store.delete(k),
    });
    try {
      bridge.isPreview.mockReturnValue(true);
      expect(await cfg.loadConfig()).toEqual(cfg.defaultConfig());
      cfg.queueConfigPatch({ theme: 'light' });
      await cfg.flushConfigPatches();
      expect(JSON.parse(store.get('quillet-dev-config') as string).theme).toBe('light');
      expect((await cfg.loadConfig()).theme).toBe('light');
      expect(bridge.invoke).not.toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('survives preview mode without local storage', async () => {
    bridge.isPreview.mockReturnValue(true);
    expect(await cfg.loadConfig()).toEqual(cfg.defaultConfig());
    cfg.queueConfigPatch({ theme: 'light' });
    await expect(cfg.flushConfigPatches()).resolves.toBeUndefined();
  });
});
