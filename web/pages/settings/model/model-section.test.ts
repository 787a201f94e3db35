// SPDX-License-Identifier: GPL-3.0-or-later
// The Model section's logic with a fake keyring, listing and connection test: late answers,
// keyring failures and the patches it commits.
import { describe, expect, it } from 'vitest';
import { defaultConfig, type ConfigPatch, type QuilletConfig } from '../../../engine/config';
import type { ListingOptions, ModelListing } from '../../../engine/models/listing';
import { ModelSection, type ModelPlatform } from './model-section.svelte';

interface Pending<T> {
  resolve(value: T): void;
  reject(error: unknown): void;
}

/** A platform whose answers the test releases by hand; it records every call. */
function fakePlatform() {
  const secretReads = new Map<string, Pending<string | null>>();
  const listings: { providerId: string; options: ListingOptions; answer: Pending<string[]>; answerWith(listing: ModelListing): void }[] = [];
  const calls: string[] = [];
  let setFails: unknown = null;
  let deleteFails: unknown = null;
  const platform: ModelPlatform = {
    getSecret: (account) =>
      new Promise((resolve, reject) => {
        calls.push(`get ${account}`);
        secretReads.set(account, { resolve, reject });
      }),
    setSecret: async (account, value) => {
      calls.push(`set ${account}=${value}`);
      if (setFails !== null) throw setFails;
    },
    deleteSecret: async (account) => {
      calls.push(`delete ${account}`);
      if (deleteFails !== null) throw deleteFails;
    },
    listModels: (providerId, options) =>
      new Promise((resolve, reject) => {
        calls.push(`list ${providerId}`);
        listings.push({
          providerId,
          options,
          answer: { resolve: (models) => resolve({ models, url: null, problem: null }), reject },
          answerWith: resolve,
        });
      }),
    testConnection: async () => ({ ok: true, text: 'ok' }),
  };
  return {
    platform,
    calls,
    listings,
    answerSecret: (account: string, value: string | null) => secretReads.get(account)!.resolve(value),
    failSecret: (account: string, message: string) => secretReads.get(account)!.reject(message),
    failSet: (message: unknown) => (setFails = message),
    failDelete: (message: unknown) => (deleteFails = message),
  };
}

/** A section over a plain configuration copy; `commits` records every patch and whether it was flushed. */
function sectionWith(start: Partial<QuilletConfig> = {}) {
  let config: QuilletConfig = { ...defaultConfig(), ...start };
  const commits: { patch: ConfigPatch; now: boolean }[] = [];
  const fake = fakePlatform();
  const section = new ModelSection(
    {
      config: () => config,
      commit: (patch) => {
        config = { ...config, ...patch };
        commits.push({ patch, now: false });
      },
      commitNow: async (patch) => {
        config = { ...config, ...patch };
        commits.push({ patch, now: true });
      },
    },
    fake.platform,
  );
  return { section, fake, commits, config: () => config };
}

const tick = () => new Promise((done) => setTimeout(done, 0));

describe('selecting providers', () => {
  it("never shows A's key in B's field and never lists for A when B was chosen before A's key arrived", async () => {
    const { section, fake } = sectionWith();
    const first = section.selectProvider('openai');
    const second = section.selectProvider('anthropic');
    fake.answerSecret('openai', 'sk-openai');
    await first;
    expect(section.selected).toBe('anthropic');
    expect(section.keyField).toBe('');
    expect(section.keyLoading).toBe(true);

    fake.answerSecret('anthropic', 'sk-ant');
    await tick();
    expect(section.keyField).toBe('sk-ant');
    expect(section.savedKey).toBe('sk-ant');
    expect(fake.listings.map((l) => [l.providerId, l.options])).toEqual([['anthropic', { apiKey: 'sk-ant' }]]);
    fake.listings[0]!.answer.resolve(['claude-x']);
    await second;
    expect(section.models).toEqual(['claude-x']);
    expect(section.modelsLoading).toBe(false);
  });

  it("drops a listing that answers after the user moved on, and keeps the new provider's loading state", async () => {
    const { section, fake } = sectionWith({ providerConfigs: { ollama: { model: 'llama3' }, lmstudio: { baseUrl: 'http://h:1' } } });
    const first = section.selectProvider('ollama');
    await tick();
    expect(fake.calls).toEqual(['list ollama']); // no key field, so no keyring read
    expect(section.modelField).toBe('llama3');
    void section.selectProvider('lmstudio');
    await tick();
    fake.listings[0]!.answer.resolve(['from-ollama']);
    await first;
    expect(section.models).toEqual([]);
    expect(section.modelsLoading).toBe(true);
    expect(section.baseUrlField).toBe('http://h:1');
    expect(fake.listings[1]!.options).toEqual({ baseUrl: 'http://h:1' });
  });

  it('clicking the selected card closes the pane, and a late key then changes nothing', async () => {
    const { section, fake } = sectionWith();
    const pending = section.selectProvider('gemini');
    await section.selectProvider('gemini');
    expect(section.selected).toBeNull();
    fake.answerSecret('gemini', 'AIza-late');
    await pending;
    expect(section.keyField).toBe('');
    expect(fake.listings).toEqual([]);
  });

  it('goes on with an empty key when the keyring cannot be read, and says so', async () => {
    const { section, fake } = sectionWith();
    const selecting = section.selectProvider('openai');
    fake.failSecret('openai', 'The name org.freedesktop.secrets was not provided by any .service files');
    await tick();
    expect(section.keyLoading).toBe(false);
    expect(section.keyField).toBe('');
    expect(section.keyNote).toBe(
      "Couldn't read the saved key from the keyring — The name org.freedesktop.secrets was not provided by any .service files",
    );
    expect(fake.listings.map((l) => l.options)).toEqual([{}]);
    fake.listings[0]!.answer.resolve(['gpt-5.2']);
    await selecting;
  });
});

describe('API keys', () => {
  async function selected(providerId: 'openai' | 'openrouter', stored: string | null) {
    const setup = sectionWith();
    const selecting = setup.section.selectProvider(providerId);
    setup.fake.answerSecret(providerId, stored);
    await tick();
    setup.fake.listings[0]!.answer.resolve([]);
    await selecting;
    setup.fake.calls.length = 0;
    return setup;
  }

  it('stores a changed key as typed and marks the provider configured; saving does not list again', async () => {
    const { section, fake } = await selected('openrouter', null);
    section.typeKey(' sk-or-1 ');
    await section.saveKey();
    expect(fake.calls).toEqual(['set openrouter= sk-or-1 ']);
    expect(section.keyPresence.openrouter).toBe(true);
    expect(section.configured('openrouter')).toBe(true);
    expect(section.savedKey).toBe(' sk-or-1 ');
    await section.saveKey(); // unchanged: not stored again
    expect(fake.calls).toHaveLength(1);
  });

  it('a key typed when the pane is closed with Escape is still stored, once', async () => {
    const { section, fake } = await selected('openrouter', null);
    section.typeKey('sk-or-2');
    void section.saveKey(); // the blur that may or may not come
    expect(section.escape()).toBe(true);
    await tick();
    expect(fake.calls).toEqual(['set openrouter=sk-or-2']);
    expect([section.selected, section.keyPresence.openrouter]).toEqual([null, true]);
  });

  it('a key the keyring refuses is not shown as saved', async () => {
    const { section, fake } = await selected('openai', null);
    fake.failSet('Cannot create an item in a locked collection');
    section.typeKey('sk-new');
    await section.saveKey();
    expect(section.keyPresence.openai).not.toBe(true);
    expect(section.configured('openai')).toBe(false);
    expect(section.savedKey).toBe('');
    expect(section.keyNote).toBe("Couldn't save the key to the keyring — Cannot create an item in a locked collection");
  });

  it('emptying the field by hand deletes nothing; the delete button removes the stored key', async () => {
    const { section, fake } = await selected('openai', 'sk-old');
    section.typeKey('');
    await section.saveKey();
    await section.deleteKey(); // disabled while the field is empty
    expect(fake.calls).toEqual([]);

    section.typeKey('sk-old');
    await section.deleteKey();
    expect(fake.calls).toEqual(['delete openai']);
    expect([section.keyField, section.savedKey, section.keyPresence.openai]).toEqual(['', '', false]);
  });

  it('a key the keyring could not delete stays shown', async () => {
    const { section, fake } = await selected('openai', 'sk-old');
    section.keyPresence = { openai: true };
    fake.failDelete('Access denied');
    await section.deleteKey();
    expect([section.keyField, section.keyPresence.openai]).toEqual(['sk-old', true]);
    expect(section.keyNote).toBe("Couldn't delete the key from the keyring — Access denied");
  });

  it('reads key presence for keyed providers only; a failed read counts as no key and a save made meanwhile wins', async () => {
    const { section, fake } = await selected('openai', null);
    const reading = section.readKeyPresence();
    expect(fake.calls.filter((c) => c.startsWith('get'))).not.toContain('get ollama');
    expect(fake.calls).toHaveLength(11);
    section.typeKey('sk-1');
    await section.saveKey();
    fake.answerSecret('openai', null);
    fake.answerSecret('anthropic', 'sk-ant');
    fake.failSecret('gemini', 'locked');
    for (const id of ['deepseek', 'kimi', 'qwen', 'glm', 'minimax', 'openrouter', 'openai-compat', 'anthropic-compat']) {
      fake.answerSecret(id, '');
    }
    await reading;
    expect(section.keyPresence).toMatchObject({ openai: true, anthropic: true, gemini: false, deepseek: false });
  });
});

describe('fields and slots', () => {
  it('commits base URL and model edits as whole providerConfigs maps, flushing on leave and on a chosen suggestion', async () => {
    const { section, fake, commits, config } = sectionWith({
      providerConfigs: { 'openai-compat': { baseUrl: 'http://old', model: 'm0' }, ollama: { model: 'llama3' } },
    });
    const selecting = section.selectProvider('openai-compat');
    fake.answerSecret('openai-compat', null);
    await tick();
    fake.listings[0]!.answer.resolve(['m1', 'M2-large', 'other']);
    await selecting;

    section.typeBaseUrl('http://127.0.0.1:8080');
    expect(section.callAddress()).toEqual({ ok: true, url: 'http://127.0.0.1:8080/v1/chat/completions' });
    section.typeModel('m');
    section.typeModel('');
    await section.chooseModel('other');
    expect(commits.map((c) => c.now)).toEqual([false, false, false, true]);
    expect(config().providerConfigs).toEqual({
      'openai-compat': { baseUrl: 'http://127.0.0.1:8080', model: 'other' },
      ollama: { model: 'llama3' },
    });

    const leaving = section.leaveBaseUrl();
    await tick();
    expect(commits.at(-1)).toEqual({ patch: {}, now: true });
    expect(fake.listings[1]!.options).toEqual({ baseUrl: 'http://127.0.0.1:8080' });
    fake.listings[1]!.answer.resolve(['fresh']);
    await leaving;
    expect(section.models).toEqual(['fresh']);
  });

  it('refuses the model of the other slot, accepts the same id from another provider', async () => {
    const { section, config } = sectionWith({ primary: { provider: 'ollama', model: 'llama3' } });
    section.togglePicker('fallback');
    await section.chooseForSlot('fallback', { provider: 'ollama', label: 'Ollama (Local)', model: 'llama3' });
    expect([section.sameModelHint, section.openPicker, config().fallback]).toEqual(['fallback', 'fallback', null]);

    await section.chooseForSlot('fallback', { provider: 'lmstudio', label: 'LM Studio (Local)', model: 'llama3' });
    expect([section.sameModelHint, section.openPicker]).toEqual([null, null]);
    expect(config().fallback).toEqual({ provider: 'lmstudio', model: 'llama3' });
    expect(config().primary).toEqual({ provider: 'ollama', model: 'llama3' });
  });

  it('shows the model a slot runs in the field, and makes the typed model primary or fallback from the pane', async () => {
    const { section, fake, config } = sectionWith({
      primary: { provider: 'openai-compat', model: 'served-1' },
      fallback: { provider: 'ollama', model: 'llama3' },
      providerConfigs: { 'openai-compat': { baseUrl: 'http://127.0.0.1:9/v1' } },
    });
    const selecting = section.selectProvider('openai-compat');
    fake.answerSecret('openai-compat', null);
    await tick();
    expect(section.modelField).toBe('served-1');
    expect(section.slotHolding('served-1')).toBe('primary');
    fake.listings[0]!.answer.resolve(['served-1', 'served-2']);
    await selecting;

    section.typeModel(' unlisted-model ');
    await section.useForSlot('fallback');
    expect(config().fallback).toEqual({ provider: 'openai-compat', model: 'unlisted-model' });
    expect(config().providerConfigs['openai-compat']).toEqual({ baseUrl: 'http://127.0.0.1:9/v1', model: 'unlisted-model' });
    expect(section.slotHolding('unlisted-model')).toBe('fallback');

    await section.useForSlot('primary');
    expect(section.paneHint).toBe("Primary and fallback can't be the same model.");
    expect(config().primary).toEqual({ provider: 'openai-compat', model: 'served-1' });
    section.typeModel('served-2');
    expect(section.paneHint).toBeNull();
    await section.useForSlot('primary');
    expect(config().primary).toEqual({ provider: 'openai-compat', model: 'served-2' });
  });

  it("keeps the listing's problem for the line under the model field and offers the default models meanwhile", async () => {
    const { section, fake } = sectionWith();
    const selecting = section.selectProvider('deepseek');
    fake.answerSecret('deepseek', 'sk-1');
    await tick();
    const problem = { kind: 'auth' as const, url: 'https://x/models', status: 401, message: 'no', text: 'Key rejected — …' };
    fake.listings[0]!.answerWith({ models: [], url: 'https://x/models', problem });
    await selecting;
    expect(section.models).toEqual(['deepseek-chat']);
    expect(section.listingProblem).toEqual(problem);
    const again = section.listSelected();
    fake.listings[1]!.answer.resolve(['deepseek-chat', 'deepseek-reasoner']);
    await again;
    expect([section.listingProblem, section.models]).toEqual([null, ['deepseek-chat', 'deepseek-reasoner']]);
  });

  it('says where requests of a base-URL provider go, or that it needs an address', async () => {
    const { section } = sectionWith();
    void section.selectProvider('anthropic-compat');
    expect(section.callAddress()).toEqual({ ok: false, error: 'Anthropic Compatible needs a base URL' });
    section.typeBaseUrl('https://gw.example/v1/');
    expect(section.callAddress()).toEqual({ ok: true, url: 'https://gw.example/v1/messages' });
  });

  it('Escape closes a slot picker, then the detail pane', async () => {
    const { section } = sectionWith();
    void section.selectProvider('ollama');
    section.togglePicker('primary');
    expect([section.escape(), section.openPicker, section.selected]).toEqual([true, null, 'ollama']);
    expect([section.escape(), section.selected]).toEqual([true, null]);
    expect(section.escape()).toBe(false);
  });
});
