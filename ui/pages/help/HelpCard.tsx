// One help card: a header that opens and closes it, and a body whose height
// follows over 200 ms, ease-out. Under reduced motion the body jumps.
import { ChevronRight } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';

import { openSettings } from '../../frame/router/navigation';
import { useUiStore } from '../../frame/stores/uiStore';
import type { HelpCardData } from './helpTopics';

export const CARD_BODY_TRANSITION = 'height 200ms ease-out';
// The transition end may never come (a hidden page); the body settles anyway.
const SETTLE_MS = 250;

function prefersReducedMotion(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia('(prefers-reduced-motion: reduce)').matches
    : false;
}

export interface HelpCardProps {
  card: HelpCardData;
  open: boolean;
  onToggle(id: string): void;
}

// The body's height: 'auto' while settled open, 0 while settled closed, and a
// number of pixels during a change, so the height has something to animate.
type BodyHeight = number | 'auto';

export function HelpCard({ card, open, onToggle }: HelpCardProps) {
  const reduceSetting = useUiStore((s) => s.reduceMotion);
  const still = reduceSetting || prefersReducedMotion();
  const inner = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<BodyHeight>(open ? 'auto' : 0);
  const first = useRef(true);

  useLayoutEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (still) {
      setHeight(open ? 'auto' : 0);
      return;
    }
    const full = inner.current?.scrollHeight ?? 0;
    if (open) {
      setHeight(0);
      const frame = requestAnimationFrame(() => setHeight(full));
      const settle = setTimeout(() => setHeight('auto'), SETTLE_MS);
      return () => {
        cancelAnimationFrame(frame);
        clearTimeout(settle);
      };
    }
    setHeight(full);
    const frame = requestAnimationFrame(() => requestAnimationFrame(() => setHeight(0)));
    return () => cancelAnimationFrame(frame);
  }, [open, still]);

  const Icon = card.icon;
  const bodyStyle: CSSProperties = {
    height: height === 'auto' ? 'auto' : `${height}px`,
    overflow: 'hidden',
    transition: still ? 'none' : CARD_BODY_TRANSITION,
  };
  const relatedTab = card.relatedSettingsTab;

  return (
    <article
      data-help-card={card.id}
      data-open={open ? '' : undefined}
      className="rounded-lg border border-border-primary bg-bg-primary"
    >
      <button
        type="button"
        aria-expanded={open}
        onClick={() => onToggle(card.id)}
        data-help-card-header
        className="flex w-full items-center gap-3 rounded-lg px-4 py-3 text-left hover:bg-bg-hover"
      >
        <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-md bg-accent/10 text-accent">
          <Icon size={16} />
        </span>
        <span className="min-w-0 flex-1">
          <span className="block text-sm font-medium text-text-primary">{card.title}</span>
          <span className="block truncate text-xs text-text-secondary">{card.summary}</span>
        </span>
        <ChevronRight
          size={16}
          className={`shrink-0 text-text-tertiary ${still ? '' : 'transition-transform duration-200'} ${open ? 'rotate-90' : ''}`}
          data-help-chevron
        />
      </button>
      <div
        style={bodyStyle}
        data-help-card-body
        aria-hidden={!open}
        inert={!open}
        onTransitionEnd={(e) => {
          if (e.target === e.currentTarget && open) setHeight('auto');
        }}
      >
        <div ref={inner} className="space-y-3 px-4 pb-4 pl-15 text-sm text-text-secondary">
          <p>{card.description}</p>
          {card.tips && card.tips.length > 0 && (
            <ul className="space-y-1.5">
              {card.tips.map((tip) => (
                <li key={tip.text} className="flex items-start gap-2" data-help-tip>
                  <span aria-hidden className="text-accent">
                    •
                  </span>
                  <span className="flex-1">{tip.text}</span>
                  {tip.shortcut !== undefined && (
                    <kbd className="shrink-0 rounded border border-border-primary bg-bg-tertiary px-1.5 py-0.5 font-mono text-xs text-text-primary" data-help-chip>
                      {tip.shortcut}
                    </kbd>
                  )}
                </li>
              ))}
            </ul>
          )}
          {relatedTab !== undefined && (
            <button
              type="button"
              data-help-settings-link={relatedTab}
              onClick={(e) => {
                e.stopPropagation();
                void openSettings(relatedTab);
              }}
              className="text-sm font-medium text-accent hover:underline"
            >
              Open in Settings →
            </button>
          )}
        </div>
      </div>
    </article>
  );
}
