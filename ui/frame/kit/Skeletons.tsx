// Pulsing placeholders shown while a list or a message loads.
const bar = 'rounded bg-bg-tertiary';

export function ThreadRowSkeleton() {
  return (
    <div data-testid="thread-row-skeleton" className="flex animate-pulse items-start gap-3 px-4 py-3">
      <div className={`h-8 w-8 shrink-0 rounded-full bg-bg-tertiary`} />
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <div className="flex items-center justify-between">
          <div className={`h-3 w-28 ${bar}`} />
          <div className={`h-3 w-12 ${bar}`} />
        </div>
        <div className={`h-3 w-48 ${bar}`} />
        <div className={`h-3 w-64 ${bar}`} />
      </div>
    </div>
  );
}

export function ThreadListSkeleton({ count = 8 }: { count?: number }) {
  return (
    <div>
      {Array.from({ length: count }, (_, i) => (
        <ThreadRowSkeleton key={i} />
      ))}
    </div>
  );
}

export function ReadingPaneSkeleton() {
  return (
    <div className="flex animate-pulse flex-col gap-6 p-6">
      <div className="flex items-center gap-3">
        <div className="h-8 w-8 rounded-full bg-bg-tertiary" />
        <div className="flex flex-col gap-2">
          <div className={`h-3 w-32 ${bar}`} />
          <div className={`h-3 w-48 ${bar}`} />
        </div>
      </div>
      <div className="flex flex-col gap-3">
        <div className={`h-3 w-full ${bar}`} />
        <div className={`h-3 w-5/6 ${bar}`} />
        <div className={`h-3 w-4/6 ${bar}`} />
        <div className={`h-3 w-1/2 ${bar}`} />
      </div>
    </div>
  );
}
