// The "Mail Rules" tab: labels, filters, smart labels, smart folders and
// quick steps of the account selected in the sidebar.
import type { ReactNode } from 'react';

import { SettingsSection } from '../blocks';
import { FilterSettings } from './FilterSettings';
import { LabelSettings } from './LabelSettings';
import { QuickStepSettings } from './QuickStepSettings';
import { SmartFolderSettings } from './SmartFolderSettings';
import { SmartLabelSettings } from './SmartLabelSettings';

const Code = ({ children }: { children: ReactNode }) => (
  <code className="rounded bg-bg-tertiary px-1 font-mono text-[11px]">{children}</code>
);

const Explain = ({ children }: { children: ReactNode }) => <p className="text-xs text-text-tertiary">{children}</p>;

export function MailRulesTab() {
  return (
    <>
      <SettingsSection title="Labels">
        <Explain>Create, rename, recolor, delete, or reorder your Gmail labels.</Explain>
        <LabelSettings />
      </SettingsSection>
      <SettingsSection title="Filters">
        <Explain>Filters automatically apply actions to new incoming emails during sync.</Explain>
        <FilterSettings />
      </SettingsSection>
      <SettingsSection title="Smart Labels">
        <Explain>
          Describe what emails should get a label using plain English. AI automatically labels matching emails during sync.
        </Explain>
        <SmartLabelSettings />
      </SettingsSection>
      <SettingsSection title="Smart Folders">
        <Explain>
          Smart folders are saved searches that automatically show matching emails. Use search operators like <Code>is:unread</Code>,{' '}
          <Code>from:</Code>, <Code>has:attachment</Code>, <Code>after:</Code>.
        </Explain>
        <SmartFolderSettings />
      </SettingsSection>
      <SettingsSection title="Quick Steps">
        <Explain>
          Quick steps let you chain multiple actions together into a single click. Apply them from the right-click menu on any thread.
        </Explain>
        <QuickStepSettings />
      </SettingsSection>
    </>
  );
}
