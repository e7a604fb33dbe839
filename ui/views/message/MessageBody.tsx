// One message's body in a sandboxed frame, with the bar that offers to load
// the remote images it holds back.
import { useEffect, useMemo, useRef, useState } from 'react';

import { getEmailProvider } from '../../providers/emailProvider';
import { getSetting } from '../../store/settings';
import { allowImagesFromSender, getAllowlistedSenders, normalizeAddress } from '../safety/allowlist';
import { blockRemoteImages, escapeHtml, hasBlockedImages, sanitizeHtml } from '../safety/html';
import { FRAME_SANDBOX, frameDocument, frameStyle, plainTextBody, prepareBody, writeFrame, type FramePolicy, type LinkTarget } from './frameWriter';
import { messageLinkOpeners } from './messageLinks';

// An inline part the body may reference as "cid:".
export interface InlineAttachment {
  content_id: string | null;
  gmail_attachment_id: string | null;
  mime_type: string | null;
}

// The properties of a message body. Kept stable: the reading pane, the
// thread view and printing mount it with these.
// - html / text: the message's bodies; HTML wins, text is shown escaped and
//   preformatted, neither gives an empty body.
// - messageId / accountId: which message, for inline images and the
//   allow-list; fromAddress: the sender as the message claims it.
// - blockImages: the "block_remote_images" policy; undefined reads the
//   setting, null shows "Loading..." until the caller knows it.
// - senderAllowlisted: whether the sender is on the account's allow-list;
//   undefined asks the store.
// - isSpam / authAggregate ("pass", "warning", "fail", ...): the From address
//   is unchecked, so the allow-list loads nothing for a message in Spam or
//   one that failed authentication; "Load images" still does.
// - inlineAttachments: parts with a content id, put in place of "cid:".
// - onLoadImages: told when the user lets this body's images load.
// - onFrameWritten: told after each write, with the frame (for timing and
//   printing).
export interface MessageBodyProps {
  html: string | null;
  text: string | null;
  messageId: string;
  accountId: string;
  fromAddress: string | null;
  blockImages?: boolean | null;
  senderAllowlisted?: boolean;
  isSpam?: boolean;
  authAggregate?: string | null;
  inlineAttachments?: readonly InlineAttachment[];
  onLoadImages?(): void;
  onFrameWritten?(frame: HTMLIFrameElement): void;
}

// Whether the allow-list may vouch for this message.
export function allowListApplies(isSpam: boolean | undefined, authAggregate: string | null | undefined): boolean {
  return !isSpam && authAggregate !== 'fail';
}

function useDarkClass(): boolean {
  const read = () => typeof document !== 'undefined' && document.documentElement.classList.contains('dark');
  const [dark, setDark] = useState(read);
  useEffect(() => {
    const observer = new MutationObserver(() => setDark(read()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    return () => observer.disconnect();
  }, []);
  return dark;
}

function useBlockSetting(given: boolean | null | undefined): boolean | null {
  const [read, setRead] = useState<boolean | null>(null);
  useEffect(() => {
    if (given !== undefined) return;
    let live = true;
    getSetting('block_remote_images')
      .then((value) => live && setRead(value !== 'false'))
      // Blocking is the safe reading of a setting we cannot read.
      .catch(() => live && setRead(true));
    return () => {
      live = false;
    };
  }, [given]);
  return given !== undefined ? given : read;
}

function useAllowlisted(given: boolean | undefined, accountId: string, fromAddress: string | null): boolean {
  const [listed, setListed] = useState(false);
  useEffect(() => {
    if (given !== undefined || !fromAddress) return;
    let live = true;
    getAllowlistedSenders(accountId, [fromAddress])
      .then((set) => live && setListed(set.has(normalizeAddress(fromAddress))))
      .catch((error) => console.warn('Failed to read the image allow-list:', error));
    return () => {
      live = false;
    };
  }, [given, accountId, fromAddress]);
  return given ?? listed;
}

const CID_REFERENCE = /\bcid:([^"'\s)]+)/gi;

function useInlineImages(accountId: string, messageId: string, attachments: readonly InlineAttachment[] | undefined) {
  const [images, setImages] = useState<Map<string, string>>(new Map());
  useEffect(() => {
    setImages(new Map());
    const wanted = (attachments ?? []).filter((a) => a.content_id && a.gmail_attachment_id);
    if (!accountId || !messageId || wanted.length === 0) return;
    let live = true;
    void (async () => {
      const provider = await getEmailProvider(accountId).catch(() => null);
      if (!provider) return;
      const results = await Promise.allSettled(
        wanted.map(async (a) => {
          const { data } = await provider.fetchAttachment(messageId, a.gmail_attachment_id!);
          const base64 = data.replace(/-/g, '+').replace(/_/g, '/');
          return [a.content_id!, `data:${a.mime_type || 'image/png'};base64,${base64}`] as const;
        }),
      );
      const map = new Map<string, string>();
      for (const r of results) if (r.status === 'fulfilled') map.set(r.value[0], r.value[1]);
      if (live && map.size > 0) setImages(map);
    })();
    return () => {
      live = false;
    };
  }, [accountId, messageId, attachments]);
  return images;
}

function routeLink(target: LinkTarget): void {
  const openers = messageLinkOpeners();
  if (target.kind === 'browser') openers.openInBrowser(target.url).catch((e) => console.error('Failed to open link:', e));
  else if (target.kind === 'mailto') openers.openMailto(target.url).catch((e) => console.error('Failed to open link:', e));
}

export function MessageBody(props: MessageBodyProps) {
  const { html, text, messageId, accountId, fromAddress, isSpam, authAggregate, inlineAttachments, onLoadImages, onFrameWritten } = props;
  const blockSetting = useBlockSetting(props.blockImages);
  const listed = useAllowlisted(props.senderAllowlisted, accountId, fromAddress);
  const [userLoaded, setUserLoaded] = useState(false);
  const dark = useDarkClass();
  const inlineImages = useInlineImages(accountId, messageId, inlineAttachments);
  const frameRef = useRef<HTMLIFrameElement>(null);
  const [height, setHeight] = useState<number | undefined>(undefined);

  useEffect(() => setUserLoaded(false), [messageId, accountId]);

  const hasHtml = html !== null && html !== '';
  const allowListed = listed && allowListApplies(isSpam, authAggregate);
  const blocked = blockSetting !== false && !allowListed && !userLoaded;
  const policy: FramePolicy = blocked ? 'blocked' : 'allowed';

  const content = useMemo(() => {
    if (blockSetting === null) return null;
    let body = hasHtml ? sanitizeHtml(html) : plainTextBody(escapeHtml(text ?? ''));
    let textBlocked = false;
    if (blocked && hasHtml) {
      body = blockRemoteImages(body);
      textBlocked = hasBlockedImages(body);
    }
    if (inlineImages.size > 0) body = body.replace(CID_REFERENCE, (whole, id: string) => inlineImages.get(id) ?? whole);
    const prepared = prepareBody(body, policy);
    return { body: prepared.html, showBar: blocked && hasHtml && (textBlocked || prepared.blockedCount > 0) };
  }, [blockSetting, hasHtml, html, text, blocked, policy, inlineImages]);

  const plainText = !hasHtml;
  useEffect(() => {
    const frame = frameRef.current;
    if (!frame || content === null) return;
    const cleanup = writeFrame(frame, frameDocument(content.body, policy, frameStyle({ dark, plainText })), {
      onLink: routeLink,
      onHeight: setHeight,
    });
    onFrameWritten?.(frame);
    return cleanup;
    // onFrameWritten is a notification; a new function does not rewrite.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [content, policy, dark, plainText]);

  if (content === null) return <div className="message-body-loading">Loading...</div>;

  const loadImages = () => {
    setUserLoaded(true);
    onLoadImages?.();
  };
  const alwaysLoad = async () => {
    if (!fromAddress) return;
    try {
      await allowImagesFromSender(accountId, fromAddress);
    } catch (error) {
      console.error('Failed to allow images from sender:', error);
    }
    loadImages();
  };

  return (
    <div className="message-body">
      {content.showBar && (
        <div className="message-body-images-bar" role="status">
          <span>Images hidden to protect your privacy.</span>
          <button type="button" onClick={loadImages}>
            Load images
          </button>
          {fromAddress && accountId && (
            <button type="button" onClick={() => void alwaysLoad()}>
              Always load from sender
            </button>
          )}
        </div>
      )}
      {/* A new frame for each policy: a written document keeps its first one. */}
      <iframe
        key={policy}
        ref={frameRef}
        title="Email content"
        sandbox={FRAME_SANDBOX}
        data-message-id={messageId}
        data-frame-policy={policy}
        className={dark && hasHtml ? 'message-body-frame rounded' : 'message-body-frame'}
        style={{ width: '100%', border: 'none', height: height ?? undefined, display: 'block' }}
      />
    </div>
  );
}
