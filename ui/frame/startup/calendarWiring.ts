// Installs the calendar pass in the sync manager and hands the calendar
// registry the hosted provider, built over the account's hosted-mail client.
// Loaded by the start-up services.
import { syncAccountCalendars } from '../../calendar/calendarSync';
import { GoogleCalendarProvider } from '../../calendar/googleCalendarProvider';
import { setHostedCalendarFactory } from '../../calendar/registry';
import { getGmailClient } from '../../providers/hosted/gmailClient';
import { setSyncHooks } from '../../providers/syncManager';

setHostedCalendarFactory((accountId) => new GoogleCalendarProvider(accountId, getGmailClient));
setSyncHooks({ syncAccountCalendars });
