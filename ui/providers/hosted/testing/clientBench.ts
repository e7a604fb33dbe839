// Test fixture: the hosted mail API fake and the fake token endpoint for one
// test file, and clients built against them with the engines' clock in the
// test's hand. A server that does not start fails the file. Node only.
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { startHostedMailFake, type HostedMailFake, type LoggedRequest } from '../../../../tests/servers/hosted-mail/fake';
import { useClockForTests } from '../../clock';
import { FakeTokenEndpoint } from '../../testing/oauthFakes';
import { ManualClock } from '../../testing/manualClock';
import { GmailClient, type GmailClientOptions, type TokenInfo } from '../gmailClient';

// Every wait ends at once and moves the clock on by its length; the lengths
// are kept in order.
export class SteppingClock extends ManualClock {
  readonly waits: number[] = [];

  override waitMs(ms: number): Promise<void> {
    this.waits.push(ms);
    const done = super.waitMs(ms);
    this.advance(ms);
    return done;
  }
}

export interface ClientBench {
  fake(): HostedMailFake;
  tokens(): FakeTokenEndpoint;
  clock(): SteppingClock;
  // A client whose token has `secondsLeft` of its life left (default an hour).
  client(options?: { secondsLeft?: number; token?: Partial<TokenInfo>; extra?: GmailClientOptions }): GmailClient;
  // The API requests since the test began.
  requests(): Promise<LoggedRequest[]>;
  // Tokens the client stored, in order.
  stored: { tokens: TokenInfo; rotated: string | null }[];
}

export function useClientBench(): ClientBench {
  let fake: HostedMailFake | null = null;
  let tokens: FakeTokenEndpoint | null = null;
  let clock: SteppingClock | null = null;
  let restoreClock: (() => void) | null = null;
  const stored: ClientBench['stored'] = [];
  beforeAll(async () => {
    fake = await startHostedMailFake();
  });
  afterAll(async () => {
    await fake?.stop();
  });
  beforeEach(async () => {
    await fake!.reset();
    tokens = await FakeTokenEndpoint.start();
    clock = new SteppingClock();
    restoreClock = useClockForTests(clock);
    stored.length = 0;
  });
  afterEach(async () => {
    restoreClock?.();
    await tokens?.close();
  });
  return {
    fake: () => fake!,
    tokens: () => tokens!,
    clock: () => clock!,
    client: (options = {}) =>
      new GmailClient(
        'acc-h',
        'client-1',
        {
          accessToken: 'old-token',
          refreshToken: tokens!.refreshToken,
          expiresAt: Math.floor(clock!.nowMs() / 1000) + (options.secondsLeft ?? 3600),
          ...options.token,
        },
        'secret-1',
        {
          apiBase: fake!.apiBase,
          tokenEndpoint: tokens!.url,
          storeTokens: async (_id, info, rotated) => void stored.push({ tokens: info, rotated }),
          ...options.extra,
        },
      ),
    requests: () => fake!.requests(),
    stored,
  };
}
