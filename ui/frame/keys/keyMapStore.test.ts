import { beforeEach, describe, expect, it, vi } from 'vitest';

const settings = new Map<string, string>();
vi.mock('../../store/settings', () => ({
  getSetting: async (key: string) => settings.get(key) ?? null,
  setSetting: async (key: string, value: string) => void settings.set(key, value),
}));

const { useKeyMapStore } = await import('./keyMapStore');
const { getDefaultKeyMap } = await import('./shortcuts');

beforeEach(() => {
  settings.clear();
  useKeyMapStore.setState({ keyMap: getDefaultKeyMap() });
});

describe('key map store', () => {
  it('stores only the bindings that differ, and reset-all gives exactly the defaults back', async () => {
    const store = useKeyMapStore.getState();
    store.setKey('nav.next', 'n');
    store.setKey('custom.thing', 'z');
    store.setKey('nav.prev', 'k');
    await Promise.resolve();
    expect(JSON.parse(settings.get('custom_shortcuts')!)).toEqual({ 'nav.next': 'n', 'custom.thing': 'z' });
    useKeyMapStore.getState().resetAll();
    await Promise.resolve();
    expect(settings.get('custom_shortcuts')).toBe('{}');
    await useKeyMapStore.getState().loadKeyMap();
    expect(useKeyMapStore.getState().keyMap).toEqual(getDefaultKeyMap());
  });

  it.each(['not json', '[1]', 'null'])('an unreadable setting %s leaves the map as it was', async (text) => {
    useKeyMapStore.getState().setKey('nav.next', 'n');
    settings.set('custom_shortcuts', text);
    await useKeyMapStore.getState().loadKeyMap();
    expect(useKeyMapStore.getState().keyMap['nav.next']).toBe('n');
  });

  it('loads stored entries over the defaults', async () => {
    settings.set('custom_shortcuts', JSON.stringify({ 'action.archive': 'y' }));
    await useKeyMapStore.getState().loadKeyMap();
    expect(useKeyMapStore.getState().keyMap).toEqual({ ...getDefaultKeyMap(), 'action.archive': 'y' });
  });
});
