// What a view shows when it has nothing to show.
import { cloneElement, isValidElement, type ReactElement, type ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';

export interface EmptyStateProps {
  title: ReactNode;
  subtitle?: ReactNode;
  illustration?: ReactElement<{ size?: number; className?: string }>;
  icon?: LucideIcon;
}

export function EmptyState({ title, subtitle, illustration, icon: Icon }: EmptyStateProps) {
  return (
    <div className="flex h-full w-full flex-1 flex-col items-center justify-center gap-2 p-6">
      {illustration && isValidElement(illustration)
        ? cloneElement(illustration, { size: 140, className: 'opacity-80' })
        : Icon && <Icon size={48} strokeWidth={1} className="text-text-tertiary opacity-40" />}
      <p className="text-sm font-medium text-text-secondary">{title}</p>
      {subtitle && <p className="text-center text-xs text-text-tertiary">{subtitle}</p>}
    </div>
  );
}
