import { HelpCard } from './HelpCard';
import type { HelpCardData } from './helpTopics';

export interface HelpCardGridProps {
  cards: readonly HelpCardData[];
  openCardId: string | null;
  onToggle(id: string): void;
}

export function HelpCardGrid({ cards, openCardId, onToggle }: HelpCardGridProps) {
  return (
    <div className="flex flex-col gap-2">
      {cards.map((card) => (
        <HelpCard key={card.id} card={card} open={card.id === openCardId} onToggle={onToggle} />
      ))}
    </div>
  );
}
