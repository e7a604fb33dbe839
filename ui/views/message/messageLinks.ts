// Where the links of a message body go. The views cannot reach the desktop
// opener or the composer themselves (both live above them); the frame
// installs them at start-up. Until then a click opens nothing.
export interface MessageLinkOpeners {
  openInBrowser(url: string): Promise<void>;
  openMailto(url: string): Promise<void>;
}

const openers: MessageLinkOpeners = {
  openInBrowser: async () => {},
  openMailto: async () => {},
};

export const messageLinkOpeners = (): Readonly<MessageLinkOpeners> => openers;

export function setMessageLinkOpeners(parts: Partial<MessageLinkOpeners>): () => void {
  const previous = { ...openers };
  Object.assign(openers, parts);
  return () => Object.assign(openers, previous);
}
