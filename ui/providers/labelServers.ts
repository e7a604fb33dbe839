// Which server keeps an account's labels. A hosted account's labels are its
// client's; an IMAP account's labels are its folders, made, renamed and
// deleted through its mail provider, whose refusal (the folder commands are
// not in the native command set) is what the label form then shows. A
// colour is the program's own and needs no server.
import type { LabelServer, ServerLabel } from '../store/labelStore';
import { getAccount } from '../store/accounts';
import { getLabelsForAccount } from '../store/labels';
import { getEmailProvider, type EmailProvider } from './emailProvider';
import { getGmailClient } from './hosted/gmailClient';

function folderLabels(accountId: string, provider: EmailProvider): LabelServer {
  return {
    async createLabel(name) {
      const folder = await provider.createFolder(name);
      return { id: folder.id, name: folder.name, type: folder.type };
    },
    async updateLabel(labelId, changes) {
      const row = (await getLabelsForAccount(accountId)).find((l) => l.id === labelId);
      if (!row) throw new Error(`Label ${labelId} not found`);
      if (changes.name !== undefined && changes.name !== row.name) await provider.renameFolder(labelId, changes.name);
      const label: ServerLabel = { id: row.id, name: changes.name ?? row.name, type: row.type };
      if (changes.color !== undefined) label.color = changes.color;
      else if (row.color_bg !== null && row.color_fg !== null) label.color = { backgroundColor: row.color_bg, textColor: row.color_fg };
      return label;
    },
    deleteLabel: (labelId) => provider.deleteFolder(labelId),
  };
}

export async function labelServerFor(accountId: string): Promise<LabelServer> {
  const account = await getAccount(accountId);
  if (account?.provider === 'imap') return folderLabels(accountId, await getEmailProvider(accountId));
  return getGmailClient(accountId);
}
