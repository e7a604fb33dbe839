// How a view of the mail page names the threads it lists: a navigation id
// stands for a system label ("all" for none), any other id is a label itself.
export const THREAD_PAGE_SIZE = 50;

export const VIEW_LABEL_IDS: Readonly<Record<string, string>> = {
  inbox: 'INBOX',
  starred: 'STARRED',
  snoozed: 'SNOOZED',
  sent: 'SENT',
  drafts: 'DRAFT',
  trash: 'TRASH',
  spam: 'SPAM',
  all: '',
};

export const SMART_FOLDER_VIEW_PREFIX = 'smart-folder:';

// A smart folder is no label: its threads are those its query finds, so a
// move out of it takes no label away, as from "all".
export function labelIdOfView(view: string): string {
  if (view.startsWith(SMART_FOLDER_VIEW_PREFIX)) return '';
  return Object.prototype.hasOwnProperty.call(VIEW_LABEL_IDS, view) ? VIEW_LABEL_IDS[view] : view;
}

export const isNavigationView = (view: string): boolean => Object.prototype.hasOwnProperty.call(VIEW_LABEL_IDS, view);
