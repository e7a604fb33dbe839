// A bare client of the hosted-mail fake for the synchronisation tests: the
// endpoints the passes call, one exchange each, failures in the service
// client's "Gmail API error: {status} {body}" form. No token renewal and no
// back-off: those belong to the real client and its own tests.
import type { GmailHistoryPage, GmailLabel, GmailThread, HostedSyncClient } from '../gmailSync';

export class PlainHostedClient implements HostedSyncClient {
  constructor(
    private readonly apiBase: string,
    private readonly token = 'test-token',
  ) {}

  async request<T>(path: string, init: { method?: string; body?: unknown } = {}): Promise<T> {
    const res = await fetch(`${this.apiBase}/users/me${path}`, {
      method: init.method ?? 'GET',
      headers: { Authorization: `Bearer ${this.token}`, 'Content-Type': 'application/json' },
      body: init.body === undefined ? undefined : JSON.stringify(init.body),
    });
    if (!res.ok) throw new Error(`Gmail API error: ${res.status} ${await res.text()}`);
    return (res.status === 204 ? undefined : await res.json()) as T;
  }

  getProfile() {
    return this.request<{ historyId?: string }>('/profile');
  }

  listLabels() {
    return this.request<{ labels?: GmailLabel[] }>('/labels');
  }

  listThreads(options: { maxResults?: number; pageToken?: string; q?: string }) {
    const query = new URLSearchParams();
    if (options.maxResults !== undefined) query.set('maxResults', String(options.maxResults));
    if (options.pageToken !== undefined) query.set('pageToken', options.pageToken);
    if (options.q !== undefined) query.set('q', options.q);
    const text = query.toString();
    return this.request<{ threads?: { id: string }[]; nextPageToken?: string }>(`/threads${text ? `?${text}` : ''}`);
  }

  getThread(id: string, format = 'full') {
    return this.request<GmailThread>(`/threads/${encodeURIComponent(id)}?format=${format}`);
  }

  getHistory(startHistoryId: string, historyTypes = ['messageAdded', 'messageDeleted', 'labelAdded', 'labelRemoved'], pageToken?: string) {
    const query = new URLSearchParams({ startHistoryId });
    for (const t of historyTypes) query.append('historyTypes', t);
    if (pageToken) query.set('pageToken', pageToken);
    return this.request<GmailHistoryPage>(`/history?${query.toString()}`);
  }

  modifyThread(id: string, addLabelIds?: string[], removeLabelIds?: string[]) {
    const body: Record<string, string[]> = {};
    if (addLabelIds) body.addLabelIds = addLabelIds;
    if (removeLabelIds) body.removeLabelIds = removeLabelIds;
    return this.request<unknown>(`/threads/${encodeURIComponent(id)}/modify`, { method: 'POST', body });
  }
}
