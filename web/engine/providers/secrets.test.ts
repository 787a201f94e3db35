// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import type { CoreLink } from '../net/core-link';
import { deleteSecret, getSecret, setSecret } from './secrets';

describe('API keys', () => {
  it('live in memory outside the app', async () => {
    expect(await getSecret('openai')).toBeNull();
    await setSecret('openai', ' sk-typed ');
    expect(await getSecret('openai')).toBe(' sk-typed ');
    await deleteSecret('openai');
    expect(await getSecret('openai')).toBeNull();
  });

  it('go to the keyring through the core inside the app', async () => {
    const calls: unknown[] = [];
    const link: CoreLink = {
      connected: () => true,
      channel: () => ({ arg: null, close() {} }),
      async invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
        calls.push([cmd, args]);
        if (cmd === 'secret_get' && args.account === 'broken') throw 'The name org.freedesktop.secrets was not provided by any .service files';
        return (cmd === 'secret_get' ? (args.account === 'glm' ? 'k-glm' : null) : null) as T;
      },
    };
    expect(await getSecret('glm', link)).toBe('k-glm');
    expect(await getSecret('kimi', link)).toBeNull();
    await setSecret('kimi', 'k', link);
    await deleteSecret('kimi', link);
    await expect(getSecret('broken', link)).rejects.toBe('The name org.freedesktop.secrets was not provided by any .service files');
    expect(calls).toEqual([
      ['secret_get', { account: 'glm' }],
      ['secret_get', { account: 'kimi' }],
      ['secret_set', { account: 'kimi', value: 'k' }],
      ['secret_delete', { account: 'kimi' }],
      ['secret_get', { account: 'broken' }],
    ]);
  });
});
