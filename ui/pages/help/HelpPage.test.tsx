// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { groupHelpCards, searchHelpCards } from './helpSearch';
import { getAllHelpCards, HELP_TOPICS } from './helpTopics';

window.scrollTo = () => {};

const { renderRoutesAt } = await import('../../frame/router/testing/renderRoutes');
const nav = await import('../../frame/router/navigation');
const { useUiStore } = await import('../../frame/stores/uiStore');

async function open(at: string) {
  const router = await renderRoutesAt(at);
  await screen.findByRole('heading', { name: 'Help' }, { timeout: 10_000 });
  return router;
}

const card = (id: string) => document.querySelector<HTMLElement>(`[data-help-card="${id}"]`);
const openCards = () => [...document.querySelectorAll<HTMLElement>('[data-help-card][data-open]')].map((c) => c.dataset.helpCard);
const header = (id: string) => card(id)!.querySelector<HTMLElement>('[data-help-card-header]')!;
const search = () => screen.getByPlaceholderText('Search help topics...') as HTMLInputElement;
const typeQuery = (text: string) => fireEvent.change(search(), { target: { value: text } });
const groupHeadings = () => [...document.querySelectorAll('[data-help-group] h3')].map((h) => h.textContent);

afterEach(() => {
  cleanup();
  nav.setNavigationRouter(null);
  useUiStore.setState({ reduceMotion: false });
});

describe('help search', () => {
  it('trims and lower-cases the query and finds the authentication card under its category', () => {
    const groups = searchHelpCards('  DKIM ')!;
    const security = groups.find((g) => g.categoryId === 'security')!;
    expect(security.heading).toBe('Security & Privacy');
    expect(security.cards.map((c) => c.title)).toContain('Authentication badges (SPF/DKIM/DMARC)');
  });

  it('is no search for a blank query and an empty result for one that matches nothing', () => {
    expect(searchHelpCards('   ')).toBeNull();
    expect(searchHelpCards('zzqx-no-card-says-this')).toEqual([]);
  });

  it('matches a chip only through the card texts', () => {
    // "Ctrl+Shift+E" is the chip of "Toggle sidebar"; no card's text names
    // those keys, so the chip alone finds nothing.
    expect(searchHelpCards('Ctrl+Shift+E')).toEqual([]);
    // "Escape" is a chip of the thread view and also a word of other cards'
    // texts: only those cards are found.
    const ids = searchHelpCards('escape')!.flatMap((g) => g.cards.map((c) => c.id));
    const byText = getAllHelpCards()
      .filter((c) => [c.title, c.summary, c.description, ...(c.tips ?? []).map((t) => t.text)].some((t) => t.toLowerCase().includes('escape')))
      .map((c) => c.id);
    expect(ids).toEqual(byText);
    expect(ids).not.toContain('thread-view');
  });

  it('searches titles, summaries, descriptions and tips, never the settings tab', () => {
    expect(searchHelpCards('mail-rules')).toEqual([]);
    const hits = (q: string) => searchHelpCards(q)!.flatMap((g) => g.cards.map((c) => c.id));
    expect(hits('Google Client ID setup')).toContain('client-id-setup'); // title
    expect(hits('copies the mail of your sync period')).toEqual(['initial-sync']); // summary
    expect(hits('eight accents')).toEqual(['accent-colors']); // description
    expect(hits('hover over a swatch')).toEqual(['accent-colors']); // tip
  });

  it('puts groups in category order and cards in table order', () => {
    const groups = searchHelpCards('settings')!;
    const order = HELP_TOPICS.map((c) => c.id);
    const positions = groups.map((g) => order.indexOf(g.categoryId));
    expect(positions).toEqual([...positions].sort((a, b) => a - b));
    const table = getAllHelpCards().map((c) => c.id);
    const ids = groups.flatMap((g) => g.cards.map((c) => c.id));
    expect(ids).toEqual(table.filter((id) => ids.includes(id)));
  });

  it('heads a group with the category id when no category has it', () => {
    const [known] = getAllHelpCards();
    const stray = { ...known, id: 'stray', categoryId: 'retired-topic', categoryLabel: 'Retired' };
    expect(groupHelpCards([stray, known]).map((g) => [g.categoryId, g.heading, g.cards.map((c) => c.id)])).toEqual([
      ['getting-started', 'Getting Started', ['add-account']],
      ['retired-topic', 'retired-topic', ['stray']],
    ]);
  });
});

describe('help page', () => {
  it('shows Getting Started with its five cards for a topic no category has', async () => {
    await open('/help/unknown');
    expect(screen.getByRole('heading', { name: 'Getting Started', level: 2 })).toBeTruthy();
    expect([...document.querySelectorAll('[data-help-card]')].map((c) => (c as HTMLElement).dataset.helpCard)).toEqual(
      HELP_TOPICS[0].cards.map((c) => c.id),
    );
    expect(document.querySelector('[data-help-topic="getting-started"]')!.getAttribute('aria-current')).toBe('page');
  });

  it('keeps the open card across a change of category, and opens one card at a time', async () => {
    const router = await open('/help/getting-started');
    fireEvent.click(header('initial-sync'));
    expect(openCards()).toEqual(['initial-sync']);
    fireEvent.click(header('client-id-setup'));
    expect(openCards()).toEqual(['client-id-setup']);

    fireEvent.click(document.querySelector<HTMLElement>('[data-help-topic="security"]')!);
    await waitFor(() => expect(router.state.location.pathname).toBe('/help/security'));
    await screen.findByRole('heading', { name: 'Security & Privacy', level: 2 });
    expect(openCards()).toEqual([]);
    fireEvent.click(document.querySelector<HTMLElement>('[data-help-topic="getting-started"]')!);
    await screen.findByRole('heading', { name: 'Getting Started', level: 2 });
    expect(openCards()).toEqual(['client-id-setup']);

    fireEvent.click(header('client-id-setup'));
    expect(openCards()).toEqual([]);
  });

  it('opens one card at a time in the search results too, and clearing returns to the category', async () => {
    await open('/help/tasks');
    typeQuery('  DKIM ');
    expect(groupHeadings()).toEqual(['Security & Privacy']);
    typeQuery('snooze');
    const results = document.querySelector<HTMLElement>('[data-help-results]')!;
    const found = [...results.querySelectorAll<HTMLElement>('[data-help-card]')].map((c) => c.dataset.helpCard!);
    expect(found.length).toBeGreaterThan(1);
    fireEvent.click(header(found[0]));
    fireEvent.click(header(found[1]));
    expect(openCards()).toEqual([found[1]]);

    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(search().value).toBe('');
    expect(screen.getByRole('heading', { name: 'Tasks', level: 2 })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Clear search' })).toBeNull();
  });

  it('shows the query exactly as typed when nothing matches', async () => {
    await open('/help/getting-started');
    typeQuery('  nothing  like this ');
    const empty = document.querySelector<HTMLElement>('[data-help-no-results]')!;
    expect(empty.textContent).toBe('No results for “  nothing  like this ”');
    expect(document.querySelector('[data-help-card]')).toBeNull();
  });

  it('opens the related settings tab without opening or closing the card', async () => {
    const router = await open('/help/newsletters');
    fireEvent.click(header('newsletter-bundles'));
    const link = within(card('newsletter-bundles')!).getByRole('button', { name: 'Open in Settings →' });
    fireEvent.click(link);
    expect(openCards()).toEqual(['newsletter-bundles']);
    await waitFor(() => expect(router.state.location.pathname).toBe('/settings/ai'));
  });

  it('leaves for the inbox from the back button', async () => {
    const router = await open('/help/calendar');
    fireEvent.click(screen.getByRole('button', { name: 'Back to Inbox' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/mail/inbox'));
  });

  it('animates the body height over 200 ms, ease-out, and not under reduced motion', async () => {
    await open('/help/getting-started');
    const body = card('add-account')!.querySelector<HTMLElement>('[data-help-card-body]')!;
    expect(body.style.height).toBe('0px');
    expect(body.style.transition).toBe('height 200ms ease-out');
    fireEvent.click(header('add-account'));
    await waitFor(() => expect(body.style.height).toBe('auto'));

    act(() => useUiStore.setState({ reduceMotion: true }));
    expect(body.style.transition).toBe('none');
    fireEvent.click(header('add-account'));
    expect(body.style.height).toBe('0px');
  });
});
