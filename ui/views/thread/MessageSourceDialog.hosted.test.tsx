// @vitest-environment jsdom
// "Message Source" of hosted mail on the API fake: the server's bytes shown
// decoded by the charset the message declares.
import { cleanup, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { useHostedAccount } from '../../providers/testing/hostedAccount';
import { runMigrations } from '../../store/index';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { installViewFrame, type ViewFrame } from '../viewFrame';
import { MessageSourceDialog } from './MessageSourceDialog';

useStoreHost();
const { fake } = useHostedAccount('hosted-src');

beforeAll(async () => {
  await runMigrations(quietLog);
  installViewFrame({ kit: { Modal: ({ children }: { children?: ReactNode }) => <div data-modal>{children}</div> } } as unknown as ViewFrame);
});
afterEach(() => cleanup());

describe('the message source of hosted mail', () => {
  it.each<[string, Buffer, string]>([
    ['Latin-1', Buffer.concat([Buffer.from('Subject: l\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\n'), Buffer.from([0x63, 0x61, 0x66, 0xe9])]), 'café'],
    ['UTF-8', Buffer.from('Subject: u\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nGrüße ✓'), 'Grüße ✓'],
  ])('shows %s text as written', async (_name, raw, body) => {
    await fake().addMail({ id: 'src1', threadId: 'src1', rawBase64Url: raw.toString('base64url'), labelIds: ['INBOX'] });
    render(<MessageSourceDialog isOpen onClose={() => {}} messageId="src1" accountId="hosted-src" />);
    const shown = await screen.findByText((_t, el) => el?.hasAttribute('data-raw-source') ?? false);
    expect(shown.textContent!.endsWith(body)).toBe(true);
  });
});
