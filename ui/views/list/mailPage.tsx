// What the mail views need of the window they are shown in: the route (view,
// open thread, category), the interface preferences, navigation, menus, the
// composer and the frame's stock components. The page that mounts the views
// provides it, so the views never reach up into the frame.
import type { LucideIcon } from 'lucide-react';
import type { ThreadItem } from '../../store/threadStore';
import { createContext, useContext, type ComponentType, type ReactElement, type ReactNode } from 'react';

export type PanePosition = 'right' | 'bottom' | 'hidden';
export type ListReadFilter = 'all' | 'read' | 'unread';
export type ListDensity = 'compact' | 'default' | 'spacious';

export interface DraftOpening {
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  bodyHtml: string;
  threadId: string;
  draftId: string | null;
}

type Illustration = ReactElement<{ size?: number; className?: string }>;

export interface MailPageKit {
  EmptyState: ComponentType<{ title: ReactNode; subtitle?: ReactNode; illustration?: Illustration; icon?: LucideIcon }>;
  ThreadListSkeleton: ComponentType;
  ReadingPaneSkeleton: ComponentType;
  InputDialog: ComponentType<{
    isOpen: boolean;
    onClose(): void;
    onSubmit(values: Record<string, string>): void;
    title: string;
    fields: { key: string; label: string; defaultValue?: string; required?: boolean }[];
    submitLabel?: string;
  }>;
  ErrorBoundary: ComponentType<{ name?: string; children?: ReactNode }>;
  illustrations: { inbox: Illustration; noResults: Illustration; noAccount: Illustration; emptyBox: Illustration; readingPane: Illustration };
}

export interface MailPageEnv {
  view: string;
  threadId: string | null;
  // The route's category ("Primary" when none).
  routeCategory: string;
  readingPanePosition: PanePosition;
  emailListWidth: number;
  setEmailListWidth(width: number): void;
  readFilter: ListReadFilter;
  setReadFilter(filter: ListReadFilter): void;
  emailDensity: ListDensity;
  split: boolean;
  openThread(threadId: string): void;
  navigateTo(view: string, options?: { category?: string }): void;
  openThreadMenu(position: { x: number; y: number }, threadId: string): void;
  openDraft(draft: DraftOpening): void;
  // The conversation view, once it exists; until then the pane shows the
  // messages alone.
  ThreadView: ComponentType<{ thread: ThreadItem }> | null;
  kit: MailPageKit;
}

const MailPageContext = createContext<MailPageEnv | null>(null);

export function MailPageProvider({ env, children }: { env: MailPageEnv; children: ReactNode }) {
  return <MailPageContext.Provider value={env}>{children}</MailPageContext.Provider>;
}

export function useMailPage(): MailPageEnv {
  const env = useContext(MailPageContext);
  if (!env) throw new Error('useMailPage: no mail page around this view');
  return env;
}

// The category in effect: the route's in the split inbox, else none.
export const effectiveCategory = (env: Pick<MailPageEnv, 'split' | 'routeCategory'>): string =>
  env.split ? env.routeCategory : 'All';
