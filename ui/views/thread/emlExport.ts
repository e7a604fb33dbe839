// A conversation as one .eml text: a header block per message, oldest first,
// each labelled text/html, the blocks separated by an empty line.
export interface EmlMessage {
  id: string;
  from_name: string | null;
  from_address: string | null;
  to_addresses: string | null;
  cc_addresses: string | null;
  subject: string | null;
  date: number;
  body_html: string | null;
  body_text: string | null;
}

// A stored value with a line break would start a header line of its own
// (or end the header block early); header values stay on their line.
const headerValue = (value: string | null | undefined) => (value ?? '').replace(/[\r\n]/g, ' ');

function fromValue(m: EmlMessage): string {
  if (m.from_name && m.from_address) return `${m.from_name} <${m.from_address}>`;
  return m.from_address ?? '';
}

export function messageToEml(m: EmlMessage): string {
  const lines = [`From: ${headerValue(fromValue(m))}`, `To: ${headerValue(m.to_addresses)}`];
  if (m.cc_addresses) lines.push(`Cc: ${headerValue(m.cc_addresses)}`);
  lines.push(
    `Subject: ${headerValue(m.subject)}`,
    `Date: ${new Date(m.date).toUTCString()}`,
    `Message-ID: <${headerValue(m.id)}>`,
    'MIME-Version: 1.0',
    'Content-Type: text/html; charset=UTF-8',
    '',
    m.body_html || m.body_text || '',
  );
  return lines.join('\r\n');
}

export function threadToEml(messages: readonly EmlMessage[]): string {
  return messages.map(messageToEml).join('\r\n\r\n');
}

export function emlFileName(subject: string | null | undefined): string {
  return `${(subject || 'email').replace(/[^A-Za-z0-9_-]/g, '_')}.eml`;
}
