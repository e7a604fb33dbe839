// Recipient and sender texts as the composer holds them: a bare address, or
// a display name followed by the address in angle brackets.

// The address of an entry: the bracketed part when there is one.
export function bareAddress(entry: string): string {
  const bracketed = /<([^<>]*)>\s*$/.exec(entry);
  return (bracketed ? bracketed[1]! : entry).trim();
}

export const sameAddress = (a: string, b: string): boolean => bareAddress(a).toLowerCase() === bareAddress(b).toLowerCase();

// One local part, one "@", one domain, none of them holding white space or
// the characters that separate or bracket addresses in a header.
const ADDRESS = /^[^\s@<>()[\]\\,;:"]+@[^\s@<>()[\]\\,;:"]+$/;

export function isEmailAddress(entry: string): boolean {
  const text = entry.trim();
  const bracketed = /^(.*)<([^<>]*)>$/.exec(text);
  if (bracketed && /[<>]/.test(bracketed[1]!)) return false;
  return ADDRESS.test(bracketed ? bracketed[2]!.trim() : text);
}

// "Name <address>", or the address alone when there is no name. A name
// with specials is quoted when the message is built.
export function mailbox(name: string | null | undefined, address: string): string {
  const shown = (name ?? '').replace(/[<>"]/g, '').trim();
  return shown === '' || sameAddress(shown, address) ? address : `${shown} <${address}>`;
}
