// Line drawings on a 140-unit grid, coloured only by the theme's tokens so
// that they follow light, dark and the accent colour.
import type { ReactNode } from 'react';

export interface IllustrationProps {
  size?: number;
  className?: string;
}

const fill = {
  tertiary: 'var(--color-bg-tertiary)',
  secondary: 'var(--color-bg-secondary)',
  border: 'var(--color-border-primary)',
  accent: 'var(--color-accent)',
};

function Drawing({ size = 140, className, children }: IllustrationProps & { children: ReactNode }) {
  return (
    <svg width={size} height={size} viewBox="0 0 140 140" fill="none" className={className} aria-hidden="true">
      {children}
    </svg>
  );
}

export function InboxEmptyIllustration(props: IllustrationProps) {
  return (
    <Drawing {...props}>
      <circle cx="70" cy="70" r="56" fill={fill.secondary} />
      <path d="M30 62 70 40l40 22v38a6 6 0 0 1-6 6H36a6 6 0 0 1-6-6Z" fill={fill.tertiary} stroke={fill.border} strokeWidth="2" />
      <path d="m30 62 40 26 40-26" stroke={fill.border} strokeWidth="2" />
      <circle cx="98" cy="44" r="14" fill={fill.accent} fillOpacity="0.15" stroke={fill.accent} strokeOpacity="0.5" strokeWidth="2" />
      <path d="m91 44 5 5 9-10" stroke={fill.accent} strokeOpacity="0.7" strokeWidth="2.5" strokeLinecap="round" strokeLinejoin="round" />
      <path d="M24 36v8M20 40h8M116 92v6M113 95h6M44 22v5M41.5 24.5h5" stroke={fill.accent} strokeOpacity="0.35" strokeWidth="2" strokeLinecap="round" />
    </Drawing>
  );
}

export function NoResultsIllustration(props: IllustrationProps) {
  return (
    <Drawing {...props}>
      <circle cx="70" cy="70" r="56" fill={fill.secondary} />
      <rect x="32" y="28" width="60" height="78" rx="6" fill={fill.tertiary} stroke={fill.border} strokeWidth="2" />
      <path d="M42 44h40M42 56h34M42 68h26M42 80h18" stroke={fill.border} strokeWidth="3" strokeLinecap="round" />
      <g transform="rotate(-20 92 84)">
        <circle cx="92" cy="84" r="16" fill={fill.secondary} stroke={fill.accent} strokeOpacity="0.6" strokeWidth="3" />
        <path d="M92 100v16" stroke={fill.accent} strokeOpacity="0.6" strokeWidth="5" strokeLinecap="round" />
        <path d="M87.5 80a4.5 4.5 0 1 1 6 4.2c-1 .4-1.5 1.2-1.5 2.3M92 91v.5" stroke={fill.accent} strokeOpacity="0.7" strokeWidth="2" strokeLinecap="round" />
      </g>
    </Drawing>
  );
}

export function NoAccountIllustration(props: IllustrationProps) {
  return (
    <Drawing {...props}>
      <circle cx="70" cy="70" r="52" fill={fill.secondary} stroke={fill.border} strokeWidth="2" />
      <circle cx="70" cy="58" r="16" fill={fill.tertiary} stroke={fill.border} strokeWidth="2" />
      <path d="M40 100c4-16 16-24 30-24s26 8 30 24" fill={fill.tertiary} stroke={fill.border} strokeWidth="2" />
      <circle cx="104" cy="100" r="14" fill={fill.accent} fillOpacity="0.15" stroke={fill.accent} strokeOpacity="0.5" strokeWidth="2" />
      <path d="M104 93v14M97 100h14" stroke={fill.accent} strokeOpacity="0.7" strokeWidth="2.5" strokeLinecap="round" />
    </Drawing>
  );
}

export function ReadingPaneIllustration(props: IllustrationProps) {
  return (
    <Drawing {...props}>
      <circle cx="70" cy="70" r="56" fill={fill.secondary} />
      <rect x="44" y="26" width="52" height="62" rx="4" fill={fill.tertiary} stroke={fill.border} strokeWidth="2" />
      <path d="M54 40h32M54 50h26M54 60h30" stroke={fill.accent} strokeOpacity="0.3" strokeWidth="3" strokeLinecap="round" />
      <path d="M30 70h80v34a6 6 0 0 1-6 6H36a6 6 0 0 1-6-6Z" fill={fill.secondary} stroke={fill.border} strokeWidth="2" />
      <path d="m30 70 40 24 40-24" stroke={fill.border} strokeWidth="2" />
    </Drawing>
  );
}

export function EmptyBoxIllustration(props: IllustrationProps) {
  return (
    <Drawing {...props}>
      <circle cx="70" cy="70" r="56" fill={fill.secondary} />
      <path d="M32 62h76v38a6 6 0 0 1-6 6H38a6 6 0 0 1-6-6Z" fill={fill.tertiary} stroke={fill.border} strokeWidth="2" />
      <path d="m32 62 12-16h52l12 16M32 62l-8 12h36l10-12M108 62l8 12H80L70 62" fill={fill.secondary} stroke={fill.border} strokeWidth="2" strokeLinejoin="round" />
      <circle cx="56" cy="32" r="3" fill={fill.accent} fillOpacity="0.4" />
      <circle cx="76" cy="24" r="4" fill={fill.accent} fillOpacity="0.3" />
      <circle cx="90" cy="36" r="2.5" fill={fill.accent} fillOpacity="0.5" />
    </Drawing>
  );
}
