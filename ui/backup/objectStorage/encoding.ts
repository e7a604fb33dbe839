// The one percent-encoder of object-storage requests. The sent URL and the
// signed canonical forms are both made with it, so what is signed is exactly
// what is sent: RFC 3986 unreserved characters kept, every other UTF-8 byte
// as %XX in upper case ("!'()*" included, which encodeURIComponent keeps and
// a checking server refuses), and "/" kept only inside an object key.
const UNRESERVED = /[A-Za-z0-9\-._~]/;

export function uriEncode(text: string, keepSlash = false): string {
  let out = '';
  for (const ch of text) {
    if (UNRESERVED.test(ch) || (keepSlash && ch === '/')) {
      out += ch;
      continue;
    }
    for (const byte of new TextEncoder().encode(ch)) out += `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return out;
}

// An object key for the URL path: "/" kept between segments, and a segment
// that is "." or ".." written as %2E so no URL parser resolves it away.
export function encodeKey(key: string): string {
  return key
    .split('/')
    .map((segment) => (segment === '.' || segment === '..' ? segment.replace(/\./g, '%2E') : uriEncode(segment)))
    .join('/');
}

// "a=1&b=x%20y" from pairs in the order given.
export function encodeQuery(query: readonly (readonly [string, string])[]): string {
  return query.map(([name, value]) => `${uriEncode(name)}=${uriEncode(value)}`).join('&');
}
