import { beforeEach, describe, expect, it } from 'vitest';

import { useComposerStore } from './composerStore';
import { useContextMenuStore } from './contextMenuStore';
import { useTaskStore } from './taskStore';

const composer0 = useComposerStore.getState();
const tasks0 = useTaskStore.getState();

beforeEach(() => {
  useComposerStore.setState(composer0, true);
  useTaskStore.setState(tasks0, true);
});

describe('composer store', () => {
  it.each([
    [{ cc: ['c@x'] }, true],
    [{ bcc: ['b@x'] }, true],
    [{ to: ['t@x'] }, false],
  ])('opening with %j shows Cc and Bcc: %s', (options, shown) => {
    useComposerStore.getState().openComposer(options);
    expect(useComposerStore.getState().showCcBcc).toBe(shown);
  });

  it('leaves a pending undo-send alone on open and close, and resets the rest', () => {
    const s = useComposerStore.getState();
    const timer = setTimeout(() => {}, 0);
    s.setUndoSendTimer(timer);
    s.setUndoSendVisible(true);
    s.openComposer({ mode: 'reply', subject: 'Re: x' });
    s.setViewMode('fullpage');
    s.addAttachment({ id: 'a1' });
    s.openComposer();
    let now = useComposerStore.getState();
    expect([now.mode, now.subject, now.viewMode, now.attachments]).toEqual(['new', '', 'modal', []]);
    expect([now.undoSendTimer, now.undoSendVisible]).toEqual([timer, true]);
    s.closeComposer();
    now = useComposerStore.getState();
    expect([now.isOpen, now.undoSendVisible]).toEqual([false, true]);
    clearTimeout(timer);
  });

  it('removes attachments by id', () => {
    const s = useComposerStore.getState();
    s.addAttachment({ id: 'a' });
    s.addAttachment({ id: 'b' });
    s.removeAttachment('a');
    expect(useComposerStore.getState().attachments.map((a) => a.id)).toEqual(['b']);
  });
});

describe('context menu store', () => {
  it('keeps the last position when it closes', () => {
    const s = useContextMenuStore.getState();
    s.openMenu('thread', { x: 40, y: 60 }, { threadId: 't' });
    s.closeMenu();
    expect(useContextMenuStore.getState()).toMatchObject({ menuType: null, data: {}, position: { x: 40, y: 60 } });
  });
});

describe('task store counts', () => {
  const open = { id: 'o', is_completed: false };
  const done = { id: 'd', is_completed: true };

  it('adds, completes, reopens and removes with the right open count', () => {
    const s = useTaskStore.getState();
    s.addTask(open);
    s.addTask(done);
    expect(useTaskStore.getState().tasks.map((t) => t.id)).toEqual(['d', 'o']);
    expect(useTaskStore.getState().incompleteCount).toBe(1);
    s.updateTaskInStore('d', { is_completed: true });
    expect(useTaskStore.getState().incompleteCount).toBe(1);
    s.updateTaskInStore('o', { is_completed: true });
    expect(useTaskStore.getState().incompleteCount).toBe(0);
    s.updateTaskInStore('d', { is_completed: false });
    expect(useTaskStore.getState().incompleteCount).toBe(1);
    s.setSelectedTaskId('d');
    s.removeTask('d');
    expect(useTaskStore.getState()).toMatchObject({ incompleteCount: 0, selectedTaskId: null });
  });

  it('leaves the count when a task only in the thread list is removed', () => {
    const s = useTaskStore.getState();
    s.setIncompleteCount(3);
    s.setThreadTasks([{ id: 't', is_completed: 0 }]);
    s.removeTask('t');
    expect(useTaskStore.getState()).toMatchObject({ incompleteCount: 3, threadTasks: [] });
  });
});
