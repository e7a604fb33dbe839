// What a lazily loaded page shows while its module loads.
export function PageLoading({ text }: { text: string }) {
  return <div className="flex h-full w-full flex-1 items-center justify-center text-sm text-text-tertiary">{text}</div>;
}
