// The built-in user guide: the categories on the left, the chosen one's cards
// (or the search results) on the right. It reads and changes nothing; its
// only actions are navigation.
import { useParams } from '@tanstack/react-router';
import { Search } from 'lucide-react';
import { useMemo, useState } from 'react';

import { PageHeader } from '../PageHeader';
import { HelpCardGrid } from './HelpCardGrid';
import { HelpSearchBox } from './HelpSearchBox';
import { HelpTopicNav } from './HelpTopicNav';
import { searchHelpCards } from './helpSearch';
import { getHelpCategory, HELP_TOPICS } from './helpTopics';

export const DEFAULT_HELP_TOPIC = 'getting-started';

export function HelpView({ topic }: { topic: string | undefined }) {
  const active = (topic !== undefined ? getHelpCategory(topic) : undefined) ?? getHelpCategory(DEFAULT_HELP_TOPIC)!;
  // Both live as long as the page is shown; a change of category keeps them.
  const [query, setQuery] = useState('');
  const [openCardId, setOpenCardId] = useState<string | null>(null);
  const groups = useMemo(() => searchHelpCards(query), [query]);
  const toggle = (id: string) => setOpenCardId((current) => (current === id ? null : id));

  return (
    <div className="flex h-full flex-1 flex-col overflow-hidden" data-page="HelpPage">
      <PageHeader title="Help" backProps={{ 'data-help-back': true }} />
      <div className="flex flex-1 overflow-hidden">
        <HelpTopicNav categories={HELP_TOPICS} activeId={active.id} />
        <main className="flex-1 overflow-y-auto">
          <div className="max-w-3xl px-8 py-6" data-help-content>
            <HelpSearchBox value={query} onChange={setQuery} />
            {groups === null ? (
              <section data-help-category={active.id}>
                <h2 className="mb-4 text-lg font-semibold text-text-primary">{active.label}</h2>
                <HelpCardGrid cards={active.cards} openCardId={openCardId} onToggle={toggle} />
              </section>
            ) : groups.length === 0 ? (
              <div className="flex flex-col items-center gap-3 py-16 text-text-tertiary" data-help-no-results>
                <Search size={48} className="opacity-30" />
                <p className="whitespace-pre-wrap text-sm">{`No results for “${query}”`}</p>
              </div>
            ) : (
              <div className="space-y-6" data-help-results>
                {groups.map((group) => (
                  <section key={group.categoryId} data-help-group={group.categoryId}>
                    <h3 className="mb-2 text-xs font-semibold uppercase tracking-wide text-text-tertiary">{group.heading}</h3>
                    <HelpCardGrid cards={group.cards} openCardId={openCardId} onToggle={toggle} />
                  </section>
                ))}
              </div>
            )}
          </div>
        </main>
      </div>
    </div>
  );
}

export function HelpPage() {
  const params = useParams({ strict: false }) as { topic?: string };
  return <HelpView topic={params.topic} />;
}
