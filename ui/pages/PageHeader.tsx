// The header of a full page opened from the mail: its title and the way back
// to the inbox.
import { ArrowLeft } from 'lucide-react';

import { navigateTo } from '../frame/router/navigation';

export interface PageHeaderProps {
  title: string;
  // Data attributes the page's tests find the back button by.
  backProps?: Record<`data-${string}`, string | boolean>;
}

export function PageHeader({ title, backProps }: PageHeaderProps) {
  return (
    <header className="flex items-center gap-3 border-b border-border-primary px-4 py-3">
      <button
        type="button"
        title="Back to Inbox"
        aria-label="Back to Inbox"
        onClick={() => void navigateTo('inbox')}
        {...backProps}
        className="rounded p-1 text-text-secondary hover:bg-bg-hover"
      >
        <ArrowLeft size={16} />
      </button>
      <h1 className="text-base font-semibold text-text-primary">{title}</h1>
    </header>
  );
}
