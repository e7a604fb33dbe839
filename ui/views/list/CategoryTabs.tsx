// The split inbox's tabs, one per category, with unread counts.
import { Bell, Inbox, Newspaper, Tag, Users, type LucideIcon } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';

import { ALL_CATEGORIES } from './organisation';

const ICONS: Record<string, LucideIcon> = { Primary: Inbox, Updates: Bell, Promotions: Tag, Social: Users, Newsletters: Newspaper };

export interface CategoryTabsProps {
  activeCategory: string;
  onCategoryChange(category: string): void;
  unreadCounts: ReadonlyMap<string, number>;
}

export function CategoryTabs({ activeCategory, onCategoryChange, unreadCounts }: CategoryTabsProps) {
  const strip = useRef<HTMLDivElement>(null);
  const tabs = useRef(new Map<string, HTMLButtonElement>());
  const [edges, setEdges] = useState({ left: false, right: false });
  const [underline, setUnderline] = useState({ left: 0, width: 0 });

  const measure = useCallback(() => {
    const el = strip.current;
    if (!el) return;
    setEdges({ left: el.scrollLeft > 1, right: el.scrollWidth - el.clientWidth - el.scrollLeft > 1 });
  }, []);

  useLayoutEffect(() => {
    const tab = tabs.current.get(activeCategory);
    if (tab) setUnderline({ left: tab.offsetLeft, width: tab.offsetWidth });
  }, [activeCategory]);

  useEffect(() => {
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [measure]);

  return (
    <div className="relative border-b border-border-primary">
      {edges.left && <div className="pointer-events-none absolute inset-y-0 left-0 z-10 w-6 bg-gradient-to-r from-bg-primary" />}
      {edges.right && <div className="pointer-events-none absolute inset-y-0 right-0 z-10 w-6 bg-gradient-to-l from-bg-primary" />}
      <div ref={strip} role="tablist" onScroll={measure} className="relative flex overflow-x-auto [scrollbar-width:none]">
        {ALL_CATEGORIES.map((category) => {
          const Icon = ICONS[category];
          const count = unreadCounts.get(category) ?? 0;
          const active = category === activeCategory;
          return (
            <button
              key={category}
              ref={(el) => {
                if (el) tabs.current.set(category, el);
                else tabs.current.delete(category);
              }}
              type="button"
              role="tab"
              aria-selected={active}
              data-category-tab={category}
              onClick={(e) => {
                onCategoryChange(category);
                e.currentTarget.scrollIntoView?.({ behavior: 'smooth', inline: 'center', block: 'nearest' });
              }}
              className={`flex shrink-0 items-center gap-1.5 px-3 py-2 text-xs ${active ? 'text-accent' : 'text-text-secondary hover:text-text-primary'}`}
            >
              <Icon size={14} />
              <span>{category}</span>
              {count > 0 && <span data-testid="category-unread" className="rounded-full bg-accent/15 px-1.5 text-[10px] text-accent">{count}</span>}
            </button>
          );
        })}
        <div className="absolute bottom-0 h-0.5 bg-accent transition-all duration-200" style={{ left: underline.left, width: underline.width }} />
      </div>
    </div>
  );
}
