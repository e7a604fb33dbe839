// The text a reader sees of a message's source: its bytes decoded by the
// charset the message declares, UTF-8 when it declares none or one this
// platform does not know.
import type { RawMessage } from '../../providers/emailProvider';

const latin1 = (bytes: Uint8Array) => new TextDecoder('latin1').decode(bytes);

// The charset of the top-level Content-Type, else of the first part that
// names one (a multipart message declares its charsets per part).
export function declaredCharset(bytes: Uint8Array): string | null {
  const text = latin1(bytes).replace(/\r?\n[ \t]+/g, ' ');
  const end = text.search(/\r?\n\r?\n/);
  const param = /^content-type:[^\r\n]*?;\s*charset\s*=\s*"?([^";\s]+)/im;
  const top = param.exec(end < 0 ? text : text.slice(0, end));
  if (top) return top[1];
  const part = param.exec(text);
  return part ? part[1] : null;
}

function decoderFor(label: string | null): TextDecoder {
  if (label) {
    try {
      return new TextDecoder(label);
    } catch {
      // Not a charset this platform knows: UTF-8 as for none.
    }
  }
  return new TextDecoder('utf-8');
}

export function sourceText(raw: RawMessage): string {
  if (raw.decodedByHost) return new TextDecoder('utf-8').decode(raw.bytes);
  return decoderFor(declaredCharset(raw.bytes)).decode(raw.bytes);
}
