// SPDX-License-Identifier: GPL-3.0-or-later
// A transport over the page's own fetch, failing the way the streaming reader does. Only for
// preview mode, where no core is there to relay requests (the browser's content policy still
// applies).

import { failureText } from './core-link';
import { RelayError, type Transport } from './stream';

export function fetchTransport(fetcher: typeof fetch = (input, init) => fetch(input, init)): Transport {
  return async function* read(method, url, headers, body) {
    let response: Response;
    try {
      response = await fetcher(url, { method, headers, body });
    } catch (error) {
      const message = failureText(error);
      throw new RelayError(message, 0, message);
    }
    if (response.status >= 400) {
      throw new RelayError(`HTTP ${response.status}`, response.status, await response.text().catch(() => ''));
    }
    if (!response.body) {
      yield await response.text();
      return;
    }
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        if (value) yield value;
      }
    } finally {
      reader.cancel().catch(() => {});
    }
  };
}
