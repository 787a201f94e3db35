// SPDX-License-Identifier: GPL-3.0-or-later
// API keys, one per provider id, in the desktop keyring through the core. Outside the
// app they live in memory for as long as the page.

import { bridgeLink, type CoreLink } from '../net/core-link';

/** Provider id → API key or none. */
export type SecretLookup = (providerId: string) => Promise<string | null | undefined> | string | null | undefined;

const previewSecrets = new Map<string, string>();

/** The stored key of an account, or null. Rejects with the keyring's message. */
export async function getSecret(account: string, link: CoreLink = bridgeLink): Promise<string | null> {
  if (!link.connected()) return previewSecrets.get(account) ?? null;
  const value = await link.invoke<unknown>('secret_get', { account });
  return typeof value === 'string' ? value : null;
}

export async function setSecret(account: string, value: string, link: CoreLink = bridgeLink): Promise<void> {
  if (!link.connected()) {
    previewSecrets.set(account, value);
    return;
  }
  await link.invoke('secret_set', { account, value });
}

export async function deleteSecret(account: string, link: CoreLink = bridgeLink): Promise<void> {
  if (!link.connected()) {
    previewSecrets.delete(account);
    return;
  }
  await link.invoke('secret_delete', { account });
}
