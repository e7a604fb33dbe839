// A fake OAuth 2.0 authorisation server on loopback that stands in for the
// Microsoft, Yahoo and Google sign-in hosts (same paths, one base address).
// Its authorisation page sends the browser straight back to the redirect
// address with a code, unless told to leave the user on the page; its token
// endpoint checks what a real one checks: the code, the client, that the
// redirect address equals the one of the authorisation request and the
// expected one, and that the PKCE verifier hashes (S256) to the challenge.
// Every refusal is recorded with its reason. Node only.
import { createHash, randomBytes } from 'node:crypto';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { closeServer, listenOnLoopback, readBody, sendJson, sendText } from '../../providers/testing/loopbackHttp';

const AUTH_PATHS = new Set(['/consumers/oauth2/v2.0/authorize', '/oauth2/request_auth', '/o/oauth2/v2/auth']);
const TOKEN_PATHS = new Set(['/consumers/oauth2/v2.0/token', '/oauth2/get_token', '/token']);
const USERINFO_PATHS = new Set(['/openid/v1/userinfo', '/oauth2/v2/userinfo']);

export interface Grant {
  clientId: string;
  redirectUri: string;
  challenge: string;
  challengeMethod: string;
  state: string;
  used: boolean;
}

export interface Identity {
  email: string;
  name: string;
}

const base64url = (bytes: Buffer) => bytes.toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

function idToken(claims: Record<string, unknown>): string {
  const part = (value: unknown) => base64url(Buffer.from(JSON.stringify(value), 'utf8'));
  return `${part({ alg: 'none', typ: 'JWT' })}.${part(claims)}.`;
}

export class FakeAuthServer {
  readonly authorizations: Record<string, string>[] = [];
  readonly tokenRequests: Record<string, string>[] = [];
  readonly refusals: string[] = [];
  readonly issued: { accessToken: string; refreshToken: string }[] = [];
  // The next authorisation request is answered with a page and no redirect:
  // the user walked away from the browser.
  abandonNext = false;
  withRefreshToken = true;
  identity: Identity = { email: 'carol@example.org', name: 'Carol Example' };
  // Called with each access token before the token endpoint answers.
  onIssue: (accessToken: string) => Promise<void> | void = () => {};
  private readonly grants = new Map<string, Grant>();

  private constructor(
    private readonly server: Server,
    readonly base: string,
    readonly expectedRedirectUri: string,
  ) {}

  static async start(expectedRedirectUri: string): Promise<FakeAuthServer> {
    let fake: FakeAuthServer | null = null;
    const server = createServer((req, res) => {
      fake!.answer(req, res).catch((e: unknown) => sendText(res, 500, String(e)));
    });
    const base = await listenOnLoopback(server);
    fake = new FakeAuthServer(server, base, expectedRedirectUri);
    return fake;
  }

  close(): Promise<void> {
    return closeServer(this.server);
  }

  private refuse(res: ServerResponse, reason: string): void {
    this.refusals.push(reason);
    sendJson(res, 400, { error: 'invalid_grant', error_description: reason });
  }

  private async answer(req: IncomingMessage, res: ServerResponse): Promise<void> {
    // The page's own fetch (token and profile requests of the hosted-mail
    // sign-in) comes from the program's origin.
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type');
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      res.end();
      return;
    }
    const url = new URL(req.url ?? '/', this.base);
    if (req.method === 'GET' && AUTH_PATHS.has(url.pathname)) return this.authorize(url, res);
    if (req.method === 'POST' && TOKEN_PATHS.has(url.pathname)) return this.token(await readBody(req), res);
    if (req.method === 'GET' && USERINFO_PATHS.has(url.pathname)) return this.userInfo(req, res);
    sendText(res, 404, 'no such endpoint');
  }

  private authorize(url: URL, res: ServerResponse): void {
    const q = Object.fromEntries(url.searchParams);
    this.authorizations.push(q);
    if (this.abandonNext) {
      this.abandonNext = false;
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<html><body>Sign in?</body></html>');
      return;
    }
    const code = base64url(randomBytes(16));
    this.grants.set(code, {
      clientId: q.client_id ?? '',
      redirectUri: q.redirect_uri ?? '',
      challenge: q.code_challenge ?? '',
      challengeMethod: q.code_challenge_method ?? '',
      state: q.state ?? '',
      used: false,
    });
    const back = new URL(q.redirect_uri ?? 'http://127.0.0.1:1/');
    back.searchParams.set('code', code);
    back.searchParams.set('state', q.state ?? '');
    res.writeHead(302, { Location: back.toString() });
    res.end();
  }

  private async token(body: string, res: ServerResponse): Promise<void> {
    const form = Object.fromEntries(new URLSearchParams(body));
    this.tokenRequests.push(form);
    if (form.grant_type !== 'authorization_code') return this.refuse(res, `grant_type ${form.grant_type}`);
    const grant = this.grants.get(form.code ?? '');
    if (!grant) return this.refuse(res, 'unknown code');
    if (grant.used) return this.refuse(res, 'code used twice');
    grant.used = true;
    if (form.client_id !== grant.clientId) return this.refuse(res, 'client_id differs from the authorisation request');
    if (form.redirect_uri !== grant.redirectUri) return this.refuse(res, 'redirect_uri differs from the authorisation request');
    if (form.redirect_uri !== this.expectedRedirectUri) return this.refuse(res, `redirect_uri is not ${this.expectedRedirectUri}`);
    if (grant.challengeMethod !== 'S256') return this.refuse(res, `code_challenge_method ${grant.challengeMethod}`);
    const hashed = base64url(createHash('sha256').update(form.code_verifier ?? '', 'utf8').digest());
    if (!form.code_verifier || hashed !== grant.challenge) return this.refuse(res, 'code_verifier does not hash to the challenge');
    const accessToken = `at-${base64url(randomBytes(18))}`;
    const refreshToken = `rt-${base64url(randomBytes(18))}`;
    await this.onIssue(accessToken);
    this.issued.push({ accessToken, refreshToken });
    sendJson(res, 200, {
      access_token: accessToken,
      ...(this.withRefreshToken ? { refresh_token: refreshToken } : {}),
      expires_in: 3600,
      token_type: 'Bearer',
      scope: 'granted',
      id_token: idToken({ email: this.identity.email, name: this.identity.name, preferred_username: this.identity.email }),
    });
  }

  private userInfo(req: IncomingMessage, res: ServerResponse): void {
    const auth = req.headers.authorization ?? '';
    if (!this.issued.some((t) => auth === `Bearer ${t.accessToken}`)) {
      sendText(res, 401, 'unknown token');
      return;
    }
    sendJson(res, 200, { email: this.identity.email, name: this.identity.name, picture: 'https://example.org/p.png' });
  }
}
