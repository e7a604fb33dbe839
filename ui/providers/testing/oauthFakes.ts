// A fake OAuth token endpoint on loopback for one test file. It answers the
// refresh-token grant with access tokens "tok-1", "tok-2", ... and announces
// each to the bench's introspection endpoint before it answers, so the run's
// Dovecot accepts exactly the tokens it issued (as carol's). It records every
// call's form, accepts only the refresh token it last handed out, and can
// rotate refresh tokens or refuse. Closing it withdraws this file's claim on
// its tokens, so the next test's "tok-1" is accepted only once it is issued
// anew (or while another file running alongside holds a "tok-1" of its own).
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { acceptToken, forgetTokens } from './dovecot';
import { closeServer, listenOnLoopback, readBody, sendJson, sendText } from './loopbackHttp';

export interface Refusal {
  status: number;
  body: string;
}

export class FakeTokenEndpoint {
  // Every form posted, in order.
  readonly calls: Record<string, string>[] = [];
  // The refresh token a grant must present.
  refreshToken = 'rt-1';
  // When set, each answer carries a new refresh token and the old one stops
  // working.
  rotate = false;
  expiresIn = 3600;
  refusal: Refusal | null = null;
  // When set, every grant is answered 200 with this body as it is.
  answerWith: Record<string, unknown> | null = null;
  private issued = 0;
  private readonly announced: string[] = [];
  private rotated = 1;

  private constructor(
    private readonly server: Server,
    readonly url: string,
    private readonly user: string,
  ) {}

  static async start(user = 'carol'): Promise<FakeTokenEndpoint> {
    let endpoint: FakeTokenEndpoint | null = null;
    const server = createServer((req, res) => {
      endpoint!.answer(req, res).catch((e: unknown) => sendText(res, 500, String(e)));
    });
    const base = await listenOnLoopback(server);
    endpoint = new FakeTokenEndpoint(server, `${base}/token`, user);
    return endpoint;
  }

  // The next access token, announced to the introspection endpoint, without a
  // call: what an earlier sign-in would have left on the account.
  async issue(): Promise<string> {
    this.issued += 1;
    const token = `tok-${this.issued}`;
    this.announced.push(token);
    await acceptToken(token, this.user);
    return token;
  }

  async close(): Promise<void> {
    await closeServer(this.server);
    await forgetTokens(this.announced.splice(0));
  }

  private async answer(req: IncomingMessage, res: ServerResponse): Promise<void> {
    if (req.method !== 'POST' || new URL(req.url ?? '/', this.url).pathname !== '/token') {
      sendText(res, 404, 'no such endpoint');
      return;
    }
    const form = Object.fromEntries(new URLSearchParams(await readBody(req)));
    this.calls.push(form);
    if (this.refusal) {
      sendText(res, this.refusal.status, this.refusal.body);
      return;
    }
    if (this.answerWith) {
      sendJson(res, 200, this.answerWith);
      return;
    }
    if (form.grant_type !== 'refresh_token' || form.refresh_token !== this.refreshToken) {
      sendJson(res, 400, { error: 'invalid_grant' });
      return;
    }
    const accessToken = await this.issue();
    const reply: Record<string, unknown> = { access_token: accessToken, token_type: 'Bearer', expires_in: this.expiresIn };
    if (this.rotate) {
      this.rotated += 1;
      this.refreshToken = `rt-${this.rotated}`;
      reply.refresh_token = this.refreshToken;
    }
    sendJson(res, 200, reply);
  }
}
