// SPDX-License-Identifier: GPL-3.0-or-later
// The Model section's state and actions: key presence, the selected provider's detail pane
// (key, base URL, model and its suggestions), the two slots and their connection tests.
// Every keyring read and listing belongs to one selection of a provider; an answer that
// comes back after the user moved on writes nothing.

import { isPreview } from '../../../bridge/index';
import type { ConfigPatch, ModelRef, QuilletConfig } from '../../../engine/config';
import { providerSettings } from '../../../engine/config';
import { testConnection, type ConnectionResult } from '../../../engine/models/connection';
import { defaultModels, discoverModels, type ListingOptions, type ModelListing } from '../../../engine/models/listing';
import type { RequestProblem } from '../../../engine/models/problems';
import {
  effectiveModel,
  isConfigured,
  sameModel,
  slotChoices,
  withProviderField,
  type KeyPresence,
  type SlotChoice,
} from '../../../engine/models/slots';
import { fetchTransport } from '../../../engine/net/fetch-transport';
import { failureText } from '../../../engine/net/core-link';
import { streamingReader } from '../../../engine/net/stream';
import { findProvider, PROVIDERS, type Provider, type ProviderId } from '../../../engine/providers/catalogue';
import { chatUrl } from '../../../engine/providers/request';
import { deleteSecret, getSecret, setSecret } from '../../../engine/providers/secrets';

export type Slot = 'primary' | 'fallback';
export type TestPhase = 'idle' | 'testing' | 'success' | 'error';

export interface SlotTest {
  phase: TestPhase;
  text: string;
}

export const TEXTS = {
  sameModel: "Primary and fallback can't be the same model.",
  keyNotSaved: "Couldn't save the key to the keyring — ",
  keyNotRead: "Couldn't read the saved key from the keyring — ",
  keyNotDeleted: "Couldn't delete the key from the keyring — ",
} as const;

/** What the section asks of the world outside the page. */
export interface ModelPlatform {
  getSecret(account: string): Promise<string | null>;
  setSecret(account: string, value: string): Promise<void>;
  deleteSecret(account: string): Promise<void>;
  listModels(providerId: string, options: ListingOptions): Promise<ModelListing>;
  testConnection(ref: ModelRef, baseUrl: string | null): Promise<ConnectionResult>;
}

export function defaultPlatform(): ModelPlatform {
  // Inside the app every request goes through the core's relay; a preview page uses its own fetch.
  const transport = isPreview() ? fetchTransport() : streamingReader;
  return {
    getSecret: (account) => getSecret(account),
    setSecret: (account, value) => setSecret(account, value),
    deleteSecret: (account) => deleteSecret(account),
    listModels: (providerId, options) => discoverModels(providerId, options),
    testConnection: (ref, baseUrl) =>
      testConnection({ provider: ref.provider, model: ref.model, baseUrl, getSecret: (id) => getSecret(id), transport }),
  };
}

export interface SectionLink {
  config(): QuilletConfig;
  commit(patch: ConfigPatch): void;
  commitNow(patch: ConfigPatch): Promise<void>;
}

const IDLE: SlotTest = { phase: 'idle', text: '' };

function needsKey(provider: Provider): boolean {
  return provider.authStyle !== 'none';
}

export class ModelSection {
  keyPresence = $state<KeyPresence>({});
  selected = $state<ProviderId | null>(null);
  keyLoading = $state(false);
  keyField = $state('');
  savedKey = $state('');
  /** A keyring failure for the selected provider, worded for the line under the key field. */
  keyNote = $state<string | null>(null);
  baseUrlField = $state('');
  modelField = $state('');
  models = $state<string[]>([]);
  modelsLoading = $state(false);
  /** Why the last listing found nothing, worded for the line under the model list. */
  listingProblem = $state<RequestProblem | null>(null);
  openPicker = $state<Slot | null>(null);
  sameModelHint = $state<Slot | null>(null);
  /** A refusal of the pane's Primary/Fallback buttons. */
  paneHint = $state<string | null>(null);
  slotTests = $state<Record<Slot, SlotTest>>({ primary: { ...IDLE }, fallback: { ...IDLE } });

  // Each selection of a provider (and each closing of the pane) gets a new number.
  private selection = 0;
  // Entries changed by a save or delete while the first reading of the keyring was under way.
  private readonly touchedKeys = new Set<string>();
  private keyBeingSaved: string | null = null;

  constructor(
    private readonly link: SectionLink,
    private readonly platform: ModelPlatform = defaultPlatform(),
  ) {}

  get provider(): Provider | undefined {
    return this.selected === null ? undefined : findProvider(this.selected);
  }

  configured(providerId: string): boolean {
    return isConfigured(this.link.config(), this.keyPresence, providerId);
  }

  choices(): SlotChoice[] {
    return slotChoices(this.link.config(), this.keyPresence);
  }

  /** The address a request of the selected provider goes to with the fields as they stand, or why there is none. */
  callAddress(): { ok: true; url: string } | { ok: false; error: string } {
    if (this.selected === null) return { ok: false, error: '' };
    return chatUrl(this.selected, { baseUrl: this.baseUrlField });
  }

  /** The slot that holds the given model of the selected provider, if any. */
  slotHolding(model: string): Slot | null {
    if (this.selected === null || model === '') return null;
    const config = this.link.config();
    const ref = { provider: this.selected, model };
    if (sameModel(config.primary, ref)) return 'primary';
    if (sameModel(config.fallback, ref)) return 'fallback';
    return null;
  }

  /** Reads whether each provider has a key; a provider that takes no key is never asked about. */
  async readKeyPresence(): Promise<void> {
    const keyed = PROVIDERS.filter(needsKey);
    const answers = await Promise.all(
      keyed.map((p) => this.platform.getSecret(p.id).then((value) => (value ?? '') !== '', () => false)),
    );
    const presence: KeyPresence = { ...this.keyPresence };
    keyed.forEach((p, i) => {
      if (!this.touchedKeys.has(p.id)) presence[p.id] = answers[i] ?? false;
    });
    this.keyPresence = presence;
  }

  private setPresence(providerId: string, present: boolean): void {
    this.touchedKeys.add(providerId);
    this.keyPresence = { ...this.keyPresence, [providerId]: present };
  }

  private isCurrent(token: number): boolean {
    return token === this.selection;
  }

  closePane(): void {
    // A key typed but not yet saved (the pane closed with Escape, no blur) is still stored.
    void this.saveKey();
    this.selection += 1;
    this.selected = null;
    this.keyLoading = false;
    this.modelsLoading = false;
  }

  async selectProvider(providerId: ProviderId): Promise<void> {
    if (this.selected === providerId) {
      this.closePane();
      return;
    }
    const provider = findProvider(providerId);
    if (!provider) return;
    const token = ++this.selection;
    const settings = providerSettings(this.link.config(), providerId);
    this.selected = providerId;
    this.paneHint = null;
    this.models = [];
    this.modelsLoading = false;
    this.listingProblem = null;
    this.baseUrlField = settings.baseUrl ?? '';
    this.modelField = settings.model || this.slotModelOf(providerId);
    this.keyField = '';
    this.savedKey = '';
    this.keyNote = null;
    if (needsKey(provider)) {
      this.keyLoading = true;
      try {
        const value = (await this.platform.getSecret(providerId)) ?? '';
        if (!this.isCurrent(token)) return;
        this.keyField = value;
        this.savedKey = value;
      } catch (error) {
        if (!this.isCurrent(token)) return;
        this.keyNote = TEXTS.keyNotRead + failureText(error);
      }
      this.keyLoading = false;
    }
    await this.listSelected();
  }

  /** The model a slot runs for this provider: shown in the model field when none was entered. */
  private slotModelOf(providerId: string): string {
    const { primary, fallback } = this.link.config();
    if (primary?.provider === providerId) return primary.model;
    if (fallback?.provider === providerId) return fallback.model;
    return '';
  }

  /** Lists the selected provider's models with the fields as they stand. */
  async listSelected(): Promise<void> {
    const providerId = this.selected;
    if (providerId === null) return;
    const token = this.selection;
    this.modelsLoading = true;
    const options: ListingOptions = {};
    if (this.keyField !== '') options.apiKey = this.keyField;
    if (this.baseUrlField.trim() !== '') options.baseUrl = this.baseUrlField;
    const listing = await this.platform.listModels(providerId, options);
    if (!this.isCurrent(token)) return;
    this.models = listing.models.length > 0 ? listing.models : defaultModels(providerId);
    this.listingProblem = listing.problem;
    this.modelsLoading = false;
  }

  typeKey(text: string): void {
    this.keyField = text;
  }

  /** When the key field loses focus: stores a changed, non-empty key. */
  async saveKey(): Promise<void> {
    const providerId = this.selected;
    const value = this.keyField;
    if (providerId === null || value === '' || value === this.savedKey || value === this.keyBeingSaved) return;
    const token = this.selection;
    this.keyBeingSaved = value;
    try {
      await this.platform.setSecret(providerId, value);
    } catch (error) {
      // Not saved: nothing may look saved, so the failure is said where the key was typed.
      if (this.isCurrent(token)) this.keyNote = TEXTS.keyNotSaved + failureText(error);
      return;
    } finally {
      if (this.keyBeingSaved === value) this.keyBeingSaved = null;
    }
    this.setPresence(providerId, true);
    if (this.isCurrent(token)) {
      this.savedKey = value;
      this.keyNote = null;
    }
  }

  async deleteKey(): Promise<void> {
    const providerId = this.selected;
    if (providerId === null || this.keyField === '') return;
    const token = this.selection;
    try {
      await this.platform.deleteSecret(providerId);
    } catch (error) {
      // The key is still stored: keep showing it.
      if (this.isCurrent(token)) this.keyNote = TEXTS.keyNotDeleted + failureText(error);
      return;
    }
    this.setPresence(providerId, false);
    if (this.isCurrent(token)) {
      this.keyField = '';
      this.savedKey = '';
      this.keyNote = null;
    }
  }

  typeBaseUrl(text: string): void {
    if (this.selected === null) return;
    this.baseUrlField = text;
    this.link.commit({ providerConfigs: withProviderField(this.link.config(), this.selected, 'baseUrl', text) });
  }

  async leaveBaseUrl(): Promise<void> {
    await this.link.commitNow({});
    await this.listSelected();
  }

  typeModel(text: string): void {
    if (this.selected === null) return;
    this.modelField = text;
    this.paneHint = null;
    this.link.commit({ providerConfigs: withProviderField(this.link.config(), this.selected, 'model', text) });
  }

  leaveModel(): void {
    void this.link.commitNow({});
  }

  async chooseModel(model: string): Promise<void> {
    if (this.selected === null) return;
    this.modelField = model;
    this.paneHint = null;
    await this.link.commitNow({ providerConfigs: withProviderField(this.link.config(), this.selected, 'model', model) });
  }

  /**
   * Makes the model in the field the primary or fallback model, straight from the pane. The model
   * is stored for the provider too, so the slot pickers offer the same one.
   */
  async useForSlot(slot: Slot): Promise<void> {
    const provider = this.provider;
    const model = this.modelField.trim();
    if (!provider || model === '') return;
    const other = this.link.config()[slot === 'primary' ? 'fallback' : 'primary'];
    if (sameModel(other, { provider: provider.id, model })) {
      this.paneHint = TEXTS.sameModel;
      return;
    }
    this.paneHint = null;
    this.modelField = model;
    await this.link.commitNow({
      [slot]: { provider: provider.id, model },
      providerConfigs: withProviderField(this.link.config(), provider.id, 'model', model),
    });
  }

  togglePicker(slot: Slot): void {
    this.sameModelHint = null;
    this.openPicker = this.openPicker === slot ? null : slot;
  }

  async chooseForSlot(slot: Slot, choice: SlotChoice): Promise<void> {
    const other = this.link.config()[slot === 'primary' ? 'fallback' : 'primary'];
    if (sameModel(other, choice)) {
      this.sameModelHint = slot;
      return;
    }
    this.sameModelHint = null;
    this.openPicker = null;
    await this.link.commitNow({ [slot]: { provider: choice.provider, model: choice.model } });
  }

  async runTest(slot: Slot): Promise<void> {
    const ref = this.link.config()[slot];
    if (!ref || this.slotTests[slot].phase === 'testing') return;
    this.slotTests[slot] = { phase: 'testing', text: '' };
    const baseUrl = providerSettings(this.link.config(), ref.provider).baseUrl ?? null;
    const result = await this.platform.testConnection({ provider: ref.provider, model: ref.model }, baseUrl);
    this.slotTests[slot] = { phase: result.ok ? 'success' : 'error', text: result.text };
  }

  typeGlobalPrompt(text: string): void {
    this.link.commit({ globalPrompt: text });
  }

  leaveGlobalPrompt(): void {
    void this.link.commitNow({});
  }

  /** Escape: an open slot picker, else the detail pane. Answers whether it closed something. */
  escape(): boolean {
    if (this.openPicker !== null) {
      this.openPicker = null;
      this.sameModelHint = null;
      return true;
    }
    if (this.selected !== null) {
      this.closePane();
      return true;
    }
    return false;
  }

  /** The model a provider would run with (shown in the slot pickers). */
  effectiveModel(providerId: string): string {
    return effectiveModel(this.link.config(), providerId);
  }
}
