// SPDX-License-Identifier: GPL-3.0-or-later
// What the model slots can offer: which providers count as set up, and the model each one
// would run with.

import { providerSettings, type ModelRef, type QuilletConfig } from '../config';
import { findProvider, PROVIDERS, type ProviderId } from '../providers/catalogue';

/** Provider id → a non-empty key is stored for it. */
export type KeyPresence = Partial<Record<string, boolean>>;

type ProviderConfigs = Pick<QuilletConfig, 'providerConfigs'>;

/** A provider is set up once it has a key or a base URL of its own. */
export function isConfigured(config: ProviderConfigs, keys: KeyPresence, providerId: string): boolean {
  return keys[providerId] === true || (providerSettings(config, providerId).baseUrl ?? '') !== '';
}

/** The model a provider runs with: the one entered for it, else its first default, else none (''). */
export function effectiveModel(config: ProviderConfigs, providerId: string): string {
  const chosen = providerSettings(config, providerId).model ?? '';
  if (chosen !== '') return chosen;
  return findProvider(providerId)?.defaultModels[0] ?? '';
}

export interface SlotChoice {
  provider: ProviderId;
  label: string;
  model: string;
}

/** The choices of a slot picker: every configured provider with a model, in catalogue order. */
export function slotChoices(config: ProviderConfigs, keys: KeyPresence): SlotChoice[] {
  return PROVIDERS.flatMap((p) => {
    const model = effectiveModel(config, p.id);
    return isConfigured(config, keys, p.id) && model !== '' ? [{ provider: p.id, label: p.label, model }] : [];
  });
}

export function sameModel(a: ModelRef | null | undefined, b: { provider: string; model: string } | null | undefined): boolean {
  return !!a && !!b && a.provider === b.provider && a.model === b.model;
}

/** How a slot reads: "<provider label> · <model>", or null when the slot is empty. */
export function slotLabel(ref: ModelRef | null | undefined): string | null {
  if (!ref) return null;
  return `${findProvider(ref.provider)?.label ?? ref.provider} · ${ref.model}`;
}

/**
 * A `providerConfigs` value holding every entry of the current map, with one provider's entry
 * changed in one field (its other fields kept).
 */
export function withProviderField(
  config: ProviderConfigs,
  providerId: string,
  field: 'baseUrl' | 'model',
  value: string,
): Record<string, unknown> {
  const configs = { ...config.providerConfigs };
  const current = Object.hasOwn(configs, providerId) ? configs[providerId] : undefined;
  const entry = typeof current === 'object' && current !== null && !Array.isArray(current) ? current : {};
  configs[providerId] = { ...entry, [field]: value };
  return configs;
}
