// Mail links that reach the program: a deep link, the arguments of a second
// launch, or the link the first launch was started with.
import { listen } from '../../shell/event';
import { invoke } from '../../shell/invoke';
import { openComposerFromOutside } from './composerOpener';
import { showMainWindow } from './mainWindow';
import { MAILTO_PREFIX, mailtoBodyHtml, parseMailtoUrl } from './mailtoUrl';

export const DEEP_LINK_EVENT = 'deep-link://new-url';
export const SINGLE_INSTANCE_EVENT = 'single-instance-args';

export interface MailtoDeps {
  showMainWindow(): Promise<void>;
  openComposer: typeof openComposerFromOutside;
}

const defaultDeps: MailtoDeps = { showMainWindow, openComposer: openComposerFromOutside };

export async function handleMailtoUrl(url: string, deps: MailtoDeps = defaultDeps): Promise<void> {
  if (!url.startsWith(MAILTO_PREFIX)) return;
  const fields = parseMailtoUrl(url);
  await deps.showMainWindow().catch(() => {});
  await deps.openComposer({
    mode: 'new',
    to: fields.to,
    cc: fields.cc,
    bcc: fields.bcc,
    subject: fields.subject,
    bodyHtml: mailtoBodyHtml(fields.body),
  });
}

// One after another, so each link is asked about on its own when a message
// is being written; a link that fails does not keep the others back.
export async function handleMailtoUrls(urls: readonly unknown[], deps: MailtoDeps = defaultDeps): Promise<void> {
  for (const url of urls) {
    if (typeof url !== 'string' || !url.startsWith(MAILTO_PREFIX)) continue;
    try {
      await handleMailtoUrl(url, deps);
    } catch (error) {
      console.error('Failed to open mail link:', error);
    }
  }
}

// The second launch's argument list starts with the program's path.
export function mailtoArguments(args: unknown): string[] {
  if (!Array.isArray(args)) return [];
  return args.filter((a): a is string => typeof a === 'string' && a.startsWith(MAILTO_PREFIX));
}

export async function initMailtoListeners(deps: MailtoDeps = defaultDeps): Promise<() => void> {
  const offs: (() => void)[] = [];
  try {
    offs.push(await listen<unknown>(DEEP_LINK_EVENT, (urls) => void handleMailtoUrls(Array.isArray(urls) ? urls : [], deps)));
  } catch (error) {
    console.error('Failed to register deep link handler:', error);
  }
  try {
    offs.push(await listen<unknown>(SINGLE_INSTANCE_EVENT, (args) => void handleMailtoUrls(mailtoArguments(args), deps)));
  } catch (error) {
    console.error('Failed to listen for single-instance args:', error);
  }
  // The link the program was started with, read once per process: a reload
  // of the page does not open it again.
  try {
    const key = 'orvalix-launch-link-handled';
    if (sessionStorage.getItem(key) === null) {
      sessionStorage.setItem(key, '1');
      const current = await invoke<unknown>('deep-link:get_current');
      void handleMailtoUrls(Array.isArray(current) ? current : [], deps);
    }
  } catch (error) {
    console.error('Failed to read the launch link:', error);
  }
  return () => offs.forEach((off) => off());
}
