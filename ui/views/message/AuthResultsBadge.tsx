import { ShieldAlert, ShieldCheck, ShieldQuestion, ShieldX } from 'lucide-react';

import { AUTH_LABELS, authTone, authTooltipLines, parseAuthResults } from './authResults';

const LOOK = {
  pass: { Icon: ShieldCheck, colour: 'text-success' },
  warning: { Icon: ShieldAlert, colour: 'text-warning' },
  fail: { Icon: ShieldX, colour: 'text-danger' },
  unknown: { Icon: ShieldQuestion, colour: 'text-text-tertiary' },
} as const;

export function AuthResultsBadge({ authResults }: { authResults: string | null | undefined }) {
  const results = parseAuthResults(authResults);
  if (!results) return null;
  const tone = authTone(results.aggregate);
  const { Icon, colour } = LOOK[tone];
  return (
    <span
      className={`group relative inline-flex shrink-0 ${colour}`}
      role="img"
      aria-label={AUTH_LABELS[tone]}
      data-auth={tone}
    >
      <Icon size={14} />
      <span
        role="tooltip"
        className="pointer-events-none absolute left-0 top-5 z-20 hidden whitespace-pre rounded bg-bg-tertiary px-2 py-1 text-xs text-text-primary shadow group-hover:block"
      >
        {authTooltipLines(results).join('\n')}
      </span>
    </span>
  );
}
