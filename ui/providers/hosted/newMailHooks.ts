// The frame's new-mail notifications as the hosted-mail synchronisation
// calls them. The frame installs them at start-up (the engines may not
// import the frame); a window without them raises nothing.
export interface NewMailHooks {
  shouldNotify(
    smart: boolean,
    categories: ReadonlySet<string>,
    vips: ReadonlySet<string>,
    category: string | null,
    fromAddress?: string | null,
  ): boolean;
  getVipSenders(accountId: string): Promise<Set<string>>;
  notifyNewMail(title: string, subject: string, threadId: string, accountId: string, fromAddress?: string | null): void;
}

const hooks: NewMailHooks = {
  shouldNotify: () => false,
  getVipSenders: async () => new Set(),
  notifyNewMail: () => {},
};

const defaults: NewMailHooks = { ...hooks };

export function setNewMailHooks(parts: Partial<NewMailHooks>): void {
  Object.assign(hooks, parts);
}

export function newMailHooks(): Readonly<NewMailHooks> {
  return hooks;
}

// Test-only.
export function resetNewMailHooks(): void {
  Object.assign(hooks, defaults);
}
