// The "People" tab: the address book and the newsletter senders.
import { SettingsSection } from '../blocks';
import { ContactSettings } from './ContactSettings';
import { SubscriptionSettings } from './SubscriptionSettings';

export function PeopleTab() {
  return (
    <>
      <SettingsSection title="Contacts">
        <p className="text-xs text-text-tertiary">
          Contacts are automatically added when you send or receive emails. Edit display names or remove contacts below.
        </p>
        <ContactSettings />
      </SettingsSection>
      <SettingsSection title="Subscriptions">
        <p className="text-xs text-text-tertiary">
          View all detected newsletter and promotional senders. Unsubscribe using RFC 8058 one-click POST, mailto, or browser fallback.
        </p>
        <SubscriptionSettings />
      </SettingsSection>
    </>
  );
}
