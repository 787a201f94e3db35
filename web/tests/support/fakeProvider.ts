// SPDX-License-Identifier: GPL-3.0-or-later
// A model provider on 127.0.0.1 that speaks both chat protocols and the model-list
// shapes of several providers. The requested model picks the behaviour.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface ReceivedRequest {
  method: string;
  url: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

/** The pieces the `echo` model streams; the last one is split inside its four-byte character. */
export const ECHO_PIECES = ['Alpha ', 'beta ', 'gamma ', 'δ🦊'];
export const PROPOSAL_REPLY = 'Sure:\n```json\n{"command": "tr a-z A-Z", "rationale": "Upper-cases the text."}\n```';
export const HUGE_SIZE = 10 * 1024 * 1024;

type Protocol = 'openai' | 'anthropic';

function sseEvent(protocol: Protocol, text: string): string {
  if (protocol === 'anthropic') {
    const data = { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text } };
    return `event: content_block_delta\r\ndata: ${JSON.stringify(data)}\r\n\r\n`;
  }
  return `data: ${JSON.stringify({ id: 'c1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: { content: text } }] })}\n\n`;
}

function streamStart(protocol: Protocol): string {
  return protocol === 'anthropic'
    ? `event: message_start\r\ndata: ${JSON.stringify({ type: 'message_start', message: { id: 'm1', role: 'assistant', content: [] } })}\r\n\r\n`
    : `data: ${JSON.stringify({ choices: [{ index: 0, delta: { role: 'assistant', content: null } }] })}\n\n`;
}

function streamEnd(protocol: Protocol): string {
  return protocol === 'anthropic' ? `event: message_stop\r\ndata: {"type":"message_stop"}\r\n\r\n` : 'data: [DONE]\n\n';
}

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

export class FakeProvider {
  readonly requests: ReceivedRequest[] = [];
  /** Paths of requests whose client went away before the response was complete. */
  readonly abandoned: string[] = [];

  private constructor(
    private readonly server: Server,
    readonly base: string,
  ) {}

  static async start(): Promise<FakeProvider> {
    const server = createServer();
    await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
    const { port } = server.address() as AddressInfo;
    const provider = new FakeProvider(server, `http://127.0.0.1:${port}`);
    server.on('request', (req, res) => void provider.handle(req, res));
    return provider;
  }

  close(): Promise<void> {
    this.server.closeAllConnections();
    return new Promise((done) => this.server.close(() => done()));
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const received = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body: Buffer.concat(chunks).toString('utf8') };
    this.requests.push(received);
    res.on('close', () => {
      if (!res.writableFinished) this.abandoned.push(received.url);
    });
    const path = received.url.split('?')[0];
    if (req.method === 'POST' && path === '/v1/chat/completions') return this.chat('openai', received, res);
    if (req.method === 'POST' && path === '/v1/messages') return this.chat('anthropic', received, res);
    if (req.method === 'GET') return this.listing(received, res);
    res.writeHead(404, { 'Content-Type': 'text/plain' }).end('no such route');
  }

  private async chat(protocol: Protocol, request: ReceivedRequest, res: ServerResponse): Promise<void> {
    let model = '';
    try {
      model = String((JSON.parse(request.body) as { model?: unknown }).model);
    } catch {
      res.writeHead(400).end('body is not JSON');
      return;
    }
    switch (model) {
      case 'rate-limited':
        res.writeHead(429, { 'Content-Type': 'application/json' }).end('{"error":{"type":"rate_limit_error","message":"Slow down"}}');
        return;
      case 'bad-key':
        res.writeHead(401, { 'Content-Type': 'application/json' }).end('{"error":{"message":"Incorrect API key provided"}}');
        return;
      case 'server-error':
        res.writeHead(500, { 'Content-Type': 'application/json' }).end('{"error":{"message":"The server had an error"}}');
        return;
      case 'html-error':
        res.writeHead(502, { 'Content-Type': 'text/html' }).end('<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>');
        return;
      case 'huge-error':
        res.writeHead(500, { 'Content-Type': 'text/plain' }).end('E'.repeat(HUGE_SIZE));
        return;
      default:
        return this.stream(protocol, model, res);
    }
  }

  private async stream(protocol: Protocol, model: string, res: ServerResponse): Promise<void> {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    res.write(streamStart(protocol));
    if (model === 'echo') {
      const events = ECHO_PIECES.map((p) => sseEvent(protocol, p)).join('');
      // Cut the bytes inside the fox so the relay must carry a partial character.
      const bytes = Buffer.from(events, 'utf8');
      const cut = bytes.indexOf(Buffer.from('🦊', 'utf8')) + 2;
      res.write(bytes.subarray(0, cut));
      await pause(30);
      res.write(bytes.subarray(cut));
    } else if (model === 'propose') {
      for (const piece of PROPOSAL_REPLY.match(/[\s\S]{1,7}/g) ?? []) res.write(sseEvent(protocol, piece));
    } else if (model === 'garbage') {
      res.write('this is not an event stream\n\n<html>\n\ndata: {broken json\n\ndata: 12\n\n');
    } else if (model === 'in-stream-error') {
      res.write(
        protocol === 'anthropic'
          ? 'event: error\r\ndata: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}\r\n\r\n'
          : 'data: {"error":{"message":"The model is overloaded","type":"server_error"}}\n\n',
      );
    } else if (model === 'huge-stream') {
      const piece = 'x'.repeat(1000);
      const event = sseEvent(protocol, piece);
      for (let sent = 0; sent < HUGE_SIZE; sent += event.length) res.write(event);
    } else if (model === 'endless') {
      for (let i = 0; !res.destroyed; i += 1) {
        res.write(sseEvent(protocol, `tick ${i} `));
        await pause(10);
      }
      return;
    }
    res.end(streamEnd(protocol));
  }

  private listing(request: ReceivedRequest, res: ServerResponse): void {
    const url = new URL(request.url, this.base);
    const json = (status: number, body: unknown) => res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(body));
    const auth = request.headers.authorization;
    if (auth === 'Bearer wrong' || request.headers['x-api-key'] === 'wrong') return void json(401, { error: 'invalid key' });
    switch (url.pathname) {
      case '/api/tags':
        return void json(200, { models: [{ name: 'llama3.2:3b', model: 'llama3.2:3b', size: 2019393189 }, { name: 'qwen2.5:7b', model: 'qwen2.5:7b' }] });
      case '/v1/models':
        if (request.headers['x-api-key'] !== undefined) {
          return void json(200, {
            data: [
              { type: 'model', id: 'claude-sonnet-5', display_name: 'Claude Sonnet 5', created_at: '2026-01-10T00:00:00Z' },
              { type: 'model', id: 'claude-haiku-4-5-20251001', display_name: 'Claude Haiku 4.5', created_at: '2025-10-01T00:00:00Z' },
            ],
            has_more: false,
          });
        }
        return void json(200, {
          object: 'list',
          data: [
            { id: 'gpt-4o', object: 'model', created: 1715367049, owned_by: 'system' },
            { id: 'gpt-5.2', object: 'model', created: 1765000000, owned_by: 'system' },
            { id: 'tts-1', object: 'model', created: 1681940951, owned_by: 'system' },
            { id: 'dall-e-3', object: 'model', created: 1698785189, owned_by: 'system' },
          ],
        });
      case '/v1beta/models':
        if (url.searchParams.get('key') !== 'AIza-test') return void json(400, { error: { message: 'API key not valid.' } });
        return void json(200, {
          models: [
            { name: 'models/gemini-flash-latest', displayName: 'Gemini Flash Latest' },
            { name: 'models/gemini-2.5-pro', displayName: 'Gemini 2.5 Pro' },
            { name: 'models/text-embedding-004', displayName: 'Text Embedding 004' },
          ],
        });
      case '/api/v1/models':
        return void json(200, { data: [{ id: 'meta-llama/llama-4:free' }, { id: 'deepseek/deepseek-r1:free' }, { id: 'openai/gpt-5.2' }] });
      case '/garbage':
        return void res.writeHead(200, { 'Content-Type': 'text/html' }).end('<html>maintenance</html>');
      default:
        return void json(404, { error: 'not found' });
    }
  }
}
