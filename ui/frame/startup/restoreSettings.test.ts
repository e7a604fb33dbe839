import { beforeEach, describe, expect, it, vi } from 'vitest';

const written: [string, string][] = [];
vi.mock('../../store/settings', () => ({
  setSetting: vi.fn(async (key: string, value: string) => {
    written.push([key, value]);
  }),
}));

const { useUiStore } = await import('../stores/uiStore');
const { restoreUiSettings, UI_SETTING_RULES } = await import('./restoreSettings');

const initial = useUiStore.getState();

async function restore(settings: Record<string, string>) {
  const asked: string[] = [];
  await restoreUiSettings(async (key) => {
    asked.push(key);
    return settings[key] ?? null;
  }, useUiStore.getState());
  return asked;
}

beforeEach(() => {
  useUiStore.setState(initial, true);
  written.length = 0;
});

describe('restoring the interface settings', () => {
  it.each([
    ['239', 320],
    ['240', 240],
    ['800', 800],
    ['801', 320],
    ['abc', 320],
    ['', 320],
    ['320px', 320],
    [' 500 ', 500],
  ])('email_list_width %j gives %i', async (stored, width) => {
    await restore({ email_list_width: stored });
    expect(useUiStore.getState().emailListWidth).toBe(width);
  });

  it.each([
    ['theme', 'dark', 'theme', 'dark'],
    ['theme', 'purple', 'theme', 'system'],
    ['sidebar_collapsed', 'true', 'sidebarCollapsed', true],
    ['sidebar_collapsed', 'yes', 'sidebarCollapsed', false],
    ['contact_sidebar_visible', 'false', 'contactSidebarVisible', false],
    ['contact_sidebar_visible', '0', 'contactSidebarVisible', true],
    ['reading_pane_position', 'hidden', 'readingPanePosition', 'hidden'],
    ['reading_pane_position', 'left', 'readingPanePosition', 'right'],
    ['read_filter', 'unread', 'readFilter', 'unread'],
    ['email_density', 'spacious', 'emailDensity', 'spacious'],
    ['default_reply_mode', 'replyAll', 'defaultReplyMode', 'replyAll'],
    ['mark_as_read_behavior', '2s', 'markAsReadBehavior', '2s'],
    ['send_and_archive', 'true', 'sendAndArchive', true],
    ['font_size', 'xlarge', 'fontScale', 'xlarge'],
    ['font_size', 'huge', 'fontScale', 'default'],
    ['color_theme', 'slate', 'colorTheme', 'slate'],
    ['color_theme', 'teal', 'colorTheme', 'indigo'],
    ['inbox_view_mode', 'split', 'inboxViewMode', 'split'],
    ['reduce_motion', 'true', 'reduceMotion', true],
    ['task_sidebar_visible', 'true', 'taskSidebarVisible', true],
  ] as const)('%s %j sets %s to %j', async (key, stored, field, expected) => {
    await restore({ [key]: stored });
    expect(useUiStore.getState()[field]).toBe(expected);
  });

  it('reads every key once, in the table order', async () => {
    const asked = await restore({});
    expect(asked).toEqual(UI_SETTING_RULES.map((r) => r.key));
    expect(asked[0]).toBe('theme');
    expect(asked.at(-1)).toBe('sidebar_nav_config');
  });

  it('drops malformed navigation entries and ignores text that is no JSON array', async () => {
    await restore({ sidebar_nav_config: '[{"id":"inbox","visible":false},{"id":3},null,"x",{"id":"sent","visible":true}]' });
    expect(useUiStore.getState().sidebarNavConfig).toEqual([
      { id: 'inbox', visible: false },
      { id: 'sent', visible: true },
    ]);
    for (const bad of ['{"id":"inbox"}', 'not json']) {
      useUiStore.setState({ sidebarNavConfig: null });
      await restore({ sidebar_nav_config: bad });
      expect(useUiStore.getState().sidebarNavConfig).toBeNull();
    }
  });

  it('writes nothing back for the keys whose setters do not persist', async () => {
    await restore({ theme: 'dark', sidebar_collapsed: 'true', sidebar_nav_config: '[]' });
    expect(written).toEqual([]);
  });
});

describe('persisting setters', () => {
  it('toggleSidebar twice stores "true", then "false"', () => {
    useUiStore.getState().toggleSidebar();
    useUiStore.getState().toggleSidebar();
    expect(written).toEqual([
      ['sidebar_collapsed', 'true'],
      ['sidebar_collapsed', 'false'],
    ]);
  });

  it('stores width as decimal text and the navigation configuration as JSON', () => {
    useUiStore.getState().setEmailListWidth(412);
    useUiStore.getState().setSidebarNavConfig([{ id: 'inbox', visible: true }]);
    expect(written).toEqual([
      ['email_list_width', '412'],
      ['sidebar_nav_config', '[{"id":"inbox","visible":true}]'],
    ]);
  });

  it('shows the value at once even when the write fails', async () => {
    const { setSetting } = await import('../../store/settings');
    vi.mocked(setSetting).mockRejectedValueOnce(new Error('disk full'));
    useUiStore.getState().setFontScale('large');
    expect(useUiStore.getState().fontScale).toBe('large');
  });
});
