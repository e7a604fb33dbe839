// The built-in user guide: every category of the help page with its cards, in
// the order the page lists them. The texts describe the program as it works
// on this desktop; a card that links to settings names the tab where its
// feature is set.
import {
  AlarmClock,
  AppWindow,
  Archive,
  AtSign,
  Bell,
  BellRing,
  BookOpen,
  Bot,
  CalendarDays,
  CheckSquare,
  ClipboardList,
  Clock,
  Columns2,
  Command,
  Contact,
  ExternalLink,
  FileCode,
  FileText,
  Filter,
  FolderInput,
  FolderSearch,
  FolderTree,
  Globe,
  GripVertical,
  ImageOff,
  Inbox,
  Keyboard,
  KeyRound,
  Layers,
  LayoutDashboard,
  Lightbulb,
  ListFilter,
  ListTodo,
  Mail,
  MailMinus,
  MailOpen,
  MessageCircle,
  MessagesSquare,
  MonitorDot,
  Newspaper,
  Palette,
  PanelLeft,
  PanelRight,
  PanelRightOpen,
  Paperclip,
  PenLine,
  PenSquare,
  Printer,
  RefreshCcw,
  RefreshCw,
  Repeat,
  Reply,
  Rocket,
  Save,
  Search,
  Send,
  Server,
  ShieldAlert,
  ShieldCheck,
  Sparkles,
  Star,
  SunMoon,
  Tag,
  Trash2,
  Type,
  Undo2,
  UserPlus,
  Users,
  Wand2,
  WifiOff,
  Zap,
  type LucideIcon,
} from 'lucide-react';

import { OAUTH_REDIRECT_URI } from '../../accounts/loopbackSignIn';
import type { SettingsTabId } from '../settings/tabIds';

export interface HelpTip {
  text: string;
  // A key or key sequence, drawn as a key chip beside the text.
  shortcut?: string;
}

export interface HelpCardData {
  id: string;
  icon: LucideIcon;
  title: string;
  summary: string;
  description: string;
  tips?: readonly HelpTip[];
  relatedSettingsTab?: SettingsTabId;
}

export interface HelpCategory {
  id: string;
  label: string;
  icon: LucideIcon;
  cards: readonly HelpCardData[];
}

export interface HelpCardInCategory extends HelpCardData {
  categoryId: string;
  categoryLabel: string;
}

const tip = (text: string, shortcut?: string): HelpTip => (shortcut === undefined ? { text } : { text, shortcut });

export const HELP_TOPICS: readonly HelpCategory[] = [
  {
    id: 'getting-started',
    label: 'Getting Started',
    icon: Rocket,
    cards: [
      {
        id: 'add-account',
        icon: UserPlus,
        title: 'Add your email account',
        summary: 'Connect Gmail, Yahoo Mail, Outlook, any IMAP/SMTP server or a CalDAV calendar.',
        description:
          'The add-account dialog offers five ways in: Google (Gmail / Google Workspace) with an App Password, Yahoo Mail with an App Password, Microsoft Outlook / Hotmail, Other Email (IMAP / SMTP) for any other server, and CalDAV (Calendar Only) for a calendar server without mail. Orvalix tests the connection before it saves the account, stores passwords and tokens enciphered on this computer, and starts synchronising the new account at once.',
        tips: [
          tip('Google, Yahoo and Outlook offer a quick set-up with the servers already filled in; you only type your address and password.'),
          tip('Gmail and Yahoo need an App Password from your account security page; your normal password is refused by their servers.'),
          tip('"Other Email (IMAP / SMTP)" fills the server names from your address and lets you change every value before the test.'),
          tip('A CalDAV account adds calendars only; it shows no mail and gets no folders.'),
          tip('Each account you add appears in the account switcher at the top of the sidebar.'),
          tip('Passwords, tokens and client secrets are stored enciphered with a key kept on this computer.'),
        ],
        relatedSettingsTab: 'accounts',
      },
      {
        id: 'initial-sync',
        icon: RefreshCw,
        title: 'Initial sync',
        summary: 'The first synchronisation copies the mail of your sync period into the local store.',
        description:
          'Right after an account is added Orvalix reads its folders and copies the mail of the sync period (the last year unless you choose otherwise) into the database on this computer. The status line shows how far it has come. After that first pass, every later pass only fetches what changed, so the program stays quick and works offline with what it already has.',
        tips: [
          tip('The sync period can be 30, 90 or 180 days or one year; a change applies at the next full resync.'),
          tip('You can read and search mail that has arrived while the rest is still being copied.'),
          tip('A pass cut off by a lost connection or by quitting continues where it stopped the next time.'),
          tip('New mail is checked every 15 seconds in the background, and again when the window comes to the front.'),
          tip('A failed pass shows "Sync failed: " with the reason in the status line.'),
        ],
        relatedSettingsTab: 'accounts',
      },
      {
        id: 'client-id-setup',
        icon: KeyRound,
        title: 'Google Client ID setup',
        summary: 'Gmail over the Gmail API signs in with an OAuth client that you register yourself.',
        description:
          'No Google OAuth client is built into Orvalix. To connect Gmail through Google sign-in, create a project in the Google Cloud Console, enable the Gmail API, create OAuth 2.0 credentials of the Web application type and register the redirect address below. Then paste the Client ID and Client Secret into the Google API section of the Accounts settings, or into the dialog that the sign-in opens when none is set.',
        tips: [
          tip(`Register exactly ${OAUTH_REDIRECT_URI} as an authorized redirect URI.`),
          tip('The Client Secret is stored enciphered; leaving its field blank when you save keeps the stored one.'),
          tip('Without a Client ID a sign-in stops with "Google Client ID not configured. Go to Settings to set it up."'),
          tip('New credentials are used by sign-ins after the save; accounts already connected keep theirs until the next start.'),
          tip('If you would rather not register an app, add Gmail with an App Password through the quick set-up.'),
          tip('Choose the Web application type; the Client Secret is required for it.'),
        ],
        relatedSettingsTab: 'accounts',
      },
      {
        id: 'imap-smtp-setup',
        icon: Server,
        title: 'IMAP/SMTP account setup',
        summary: 'Any mail server that speaks IMAP and SMTP can be added in four steps.',
        description:
          'The IMAP/SMTP wizard walks through your address and credentials, the incoming server, the outgoing server and a connection test. Leaving the address field fills in the servers of well-known providers, or guesses "imap." and "smtp." in front of your domain. Both servers must pass the test before the account can be added; one password serves both.',
        tips: [
          tip('SSL/TLS uses port 993 for IMAP and 465 for SMTP; STARTTLS uses 143 and 587. Changing the security mode changes the port.'),
          tip('Server settings you type yourself are never overwritten by the automatic lookup.'),
          tip('Microsoft and Yahoo addresses can sign in with OAuth2 using a client id of your own instead of a password.'),
          tip('Only turn on accepting invalid certificates for a server you run yourself; the check protects your password.'),
          tip('The test reports the server\'s own error text, so a wrong password and a wrong host name read differently.'),
          tip('For a domain without known settings, "imap." and "smtp." are put in front of your domain; check them with your provider.'),
          tip('The account is added only after both servers passed the connection test.'),
        ],
        relatedSettingsTab: 'accounts',
      },
      {
        id: 'outlook-setup',
        icon: Mail,
        title: 'Outlook account setup',
        summary: 'Outlook, Hotmail, Live and Microsoft 365 addresses connect over IMAP and SMTP.',
        description:
          'Choose "Microsoft Outlook / Hotmail" in the add-account dialog, type your address and your password, and Orvalix connects with the Microsoft servers already filled in (IMAP over SSL/TLS, SMTP with STARTTLS on port 587). With two-step verification turned on, use an App Password made in your Microsoft security settings. For sign-in with OAuth2, use the IMAP/SMTP wizard with an app registration of your own.',
        tips: [
          tip('An app registration for OAuth2 is made in the Azure Portal under App Registrations.'),
          tip(`Register ${OAUTH_REDIRECT_URI} as the redirect URI of that registration.`),
          tip('The client secret is optional for Microsoft personal accounts; the client id is required.'),
          tip('Tokens are renewed automatically before they expire; you sign in again only when Microsoft revokes them.'),
          tip('Outlook uses SSL/TLS on port 993 for incoming mail and STARTTLS on port 587 for outgoing mail.'),
        ],
        relatedSettingsTab: 'accounts',
      },
    ],
  },
  {
    id: 'reading-email',
    label: 'Reading Email',
    icon: BookOpen,
    cards: [
      {
        id: 'thread-view',
        icon: MessagesSquare,
        title: 'Thread view',
        summary: 'A conversation shows all of its messages, oldest first, in the reading pane.',
        description:
          'Opening a thread shows its subject and every message from oldest to newest, with the newest open. Above the messages a toolbar holds archive, delete, spam, read, star, pin, mute, snooze, reminders, print, export and pop-out actions; below them come the quick replies and the inline reply. Click a message header to open or close that message.',
        tips: [
          tip('Open a thread', 'o'),
          tip('Navigate between threads', 'j / k'),
          tip('Go back to the list', 'Escape'),
          tip('With the reading pane off, the arrow keys move between the messages of the open thread.'),
          tip('The AI summary, when the assistant is set up, sits above the messages.'),
        ],
      },
      {
        id: 'reading-pane',
        icon: PanelRight,
        title: 'Reading pane positions',
        summary: 'Read mail beside the list, below it, or full screen.',
        description:
          'The reading pane can sit to the right of the thread list, below it, or be turned off so that a thread fills the mail area. On the right you can drag the divider to make the list between 240 and 800 pixels wide; the width is remembered.',
        tips: [
          tip('Set the position under Settings, General, Appearance, "Reading pane": Right, Bottom or Off.'),
          tip('Below the list the pane takes 40 % of the window height.'),
          tip('A narrow pane lays the contact sidebar over the messages instead of beside them.'),
          tip('With the pane off, opening a thread replaces the list; Escape goes back.'),
        ],
        relatedSettingsTab: 'general',
      },
      {
        id: 'mark-as-read',
        icon: MailOpen,
        title: 'Mark-as-read behavior',
        summary: 'Choose when an opened thread counts as read.',
        description:
          'An unread thread can be marked read the moment you open it, after it has been open for 2 seconds, or never by itself. With the 2-second choice, moving on before the time is up leaves the thread unread. A thread you mark unread again from the toolbar stays unread while it remains open.',
        tips: [
          tip('The choices are Instant, After 2 seconds and Manual.'),
          tip('With Manual, use "Mark read" in the thread toolbar or the context menu.'),
          tip('Read state reaches the server, or waits in the offline queue until it can.'),
        ],
        relatedSettingsTab: 'general',
      },
      {
        id: 'read-filter',
        icon: ListFilter,
        title: 'Read / Unread filter',
        summary: 'Show all, only unread or only read conversations in the list.',
        description:
          'The select box beside the list title narrows the current view to unread or read threads. The conversation count under the title and "Select all" follow the filter, so bulk actions only touch the threads you see.',
        tips: [
          tip('The filter applies to every view: inbox, labels and smart folders alike.'),
          tip('An empty result reads "No unread emails" or "No read emails"; try changing the filter.'),
          tip('For a lasting unread view, use the built-in "Unread" smart folder.'),
          tip('Unread threads show their sender in bold.'),
        ],
        relatedSettingsTab: 'general',
      },
      {
        id: 'print-export',
        icon: Printer,
        title: 'Print & export threads',
        summary: 'Print a whole conversation or save it as an .eml file.',
        description:
          '"Print" in the thread toolbar lays out the subject and each message with its From, To and date and opens the system print dialog. "Export as .eml" saves every message of the thread into one file at a place you choose, named after the subject.',
        tips: [
          tip('Printing uses the light layout whatever theme you use.'),
          tip('Characters that are not letters, digits, "_" or "-" are replaced by "_" in the proposed file name.'),
          tip('Cancelling the save dialog writes nothing.'),
          tip('To keep a single attachment, save it from the attachment list of its message instead.'),
          tip('Each message of the thread is written into the exported file one after another, oldest first.'),
        ],
      },
      {
        id: 'raw-message',
        icon: FileCode,
        title: 'View raw message source',
        summary: 'See a message exactly as the server delivered it, headers included.',
        description:
          'Right-click a message and choose to view its source: the "Message Source" dialog fetches the original message from the server and shows it as plain text, with all headers such as Received, Authentication-Results and List-Unsubscribe.',
        tips: [
          tip('"Copy" puts the whole source on the clipboard and reads "Copied" for two seconds.'),
          tip('The source is fetched from the server, so it needs a connection.'),
          tip('A failure reads "Failed to load message source: " with the reason.'),
          tip('The source shows the Authentication-Results header that the badges are read from.'),
          tip('Open it from the context menu of a message in the thread view.'),
        ],
      },
    ],
  },
  {
    id: 'composing',
    label: 'Composing & Sending',
    icon: PenSquare,
    cards: [
      {
        id: 'new-email',
        icon: PenSquare,
        title: 'Compose a new email',
        summary: 'Write rich-text mail with recipients, attachments and a signature.',
        description:
          'The composer has To, Cc and Bcc fields that suggest known contacts as you type, a subject, a rich-text editor with a formatting toolbar and an attachment picker. It can pop out into a window of its own. Your account\'s default signature is chosen for you and added when the message is sent.',
        tips: [
          tip('Open the composer', 'c'),
          tip('Send the email', 'Ctrl+Enter'),
          tip('Addresses become chips; press Backspace in an empty field to remove the last one.'),
          tip('Drop files onto the composer or use the paperclip to attach them.'),
          tip('Bcc recipients receive the mail without appearing in anyone\'s copy.'),
          tip('Type a few letters of a name to get suggestions from your contacts, best known first.'),
        ],
      },
      {
        id: 'reply-forward',
        icon: Reply,
        title: 'Reply, Reply All & Forward',
        summary: 'Answer a conversation in place, quoting the message you reply to.',
        description:
          'Reply, Reply All and Forward open the inline reply at the foot of the conversation, or the composer when started from a context menu. A reply quotes the message under "On {date}, {sender} wrote:"; a forward carries the forwarded message\'s header and body. "Expand" moves an inline reply into the full composer.',
        tips: [
          tip('Reply', 'r'),
          tip('Reply All', 'a'),
          tip('Forward', 'f'),
          tip('Choose whether the main reply button replies or replies to all under Settings, Composing.'),
          tip('Replies to a "noreply" sender are not offered.'),
          tip('An inline reply is sent with the same undo delay as the composer.'),
        ],
        relatedSettingsTab: 'composing',
      },
      {
        id: 'undo-send',
        icon: Undo2,
        title: 'Undo send',
        summary: 'Mail waits a few seconds before it leaves, so you can take it back.',
        description:
          'When you send, a toast with an "Undo" button appears and the message waits for the delay you chose: 5, 10 or 30 seconds. Undo reopens the composer with every field and attachment as it was. A message that cannot be sent is reported with the error and a "Reopen" button, never dropped silently.',
        tips: [
          tip('Set the delay under Settings, Composing: 5, 10 or 30 seconds; 5 is the default.'),
          tip('You can write and send another message while an earlier one is still waiting.'),
          tip('The toast\'s bar runs for five seconds, whatever delay you chose.'),
          tip('Inline replies wait out the same delay and can be undone the same way.'),
        ],
        relatedSettingsTab: 'composing',
      },
      {
        id: 'schedule-send',
        icon: Clock,
        title: 'Schedule send',
        summary: 'Pick a time and Orvalix sends the message then.',
        description:
          'The clock beside the send button opens "Schedule send" with three presets, Tomorrow morning (9:00 AM), Tomorrow afternoon (1:00 PM) and Monday morning (9:00 AM), and a custom date and time. The message is stored complete with body, signature and attachments and is sent by the main window, which checks for due messages every 60 seconds.',
        tips: [
          tip('The custom time starts at 09:00; a time already past is sent at the next check.'),
          tip('Scheduled mail goes out only while Orvalix runs; launch at login keeps it running in the tray.'),
          tip('The From alias you chose is kept with the scheduled message.'),
          tip('If the server refuses the message for good, you are told once, with its subject and the error.'),
          tip('A message the program was sending when it stopped is not sent twice; you are told to check it.'),
        ],
      },
      {
        id: 'send-archive',
        icon: Send,
        title: 'Send & Archive',
        summary: 'Archive the conversation as soon as your reply is sent.',
        description:
          'With Send & Archive turned on, replying to a conversation also archives it, so the inbox only holds threads that still need you.',
        tips: [
          tip('Turn it on under Settings, Composing; it is off by default.'),
          tip('Archiving removes the thread from the inbox and keeps it under All Mail.'),
          tip('It acts on messages that belong to a conversation; a new message has nothing to archive.'),
          tip('A reply that waits in the offline queue archives the thread too.'),
        ],
        relatedSettingsTab: 'composing',
      },
      {
        id: 'signatures',
        icon: PenLine,
        title: 'Signatures',
        summary: 'Keep rich-text signatures per account and pick a default.',
        description:
          'Create as many signatures as you like under Settings, Composing, each with a name and a rich-text body. The account\'s default signature is chosen for new messages and added when they are sent; the composer\'s signature selector lets you choose another first.',
        tips: [
          tip('Only one signature per account is the default.'),
          tip('Signatures use the same formatting toolbar as the composer.'),
          tip('A scheduled message keeps the signature it had when you scheduled it.'),
          tip('Signatures belong to the account selected in the sidebar.'),
          tip('The inline reply adds the account\'s default signature.'),
        ],
        relatedSettingsTab: 'composing',
      },
      {
        id: 'templates',
        icon: FileText,
        title: 'Templates',
        summary: 'Reuse messages you write often, with variables filled in for you.',
        description:
          'Templates hold a name, an optional subject and a rich-text body. Insert one from the composer\'s template menu or from the command palette; variables such as the recipient\'s first name or today\'s date are replaced when it is inserted. A template may also have a shortcut: typing its text at the end of your message replaces it with the template.',
        tips: [
          tip('Add variables from the variable menu of the template editor.'),
          tip('A template\'s subject is used only while the composer\'s subject is still empty.'),
          tip('Every template of the active account appears in the command palette.'),
          tip('Create and edit templates under Settings, Composing.'),
          tip('Insert a template from the command palette with "Insert:" followed by its name.'),
        ],
        relatedSettingsTab: 'composing',
      },
      {
        id: 'from-aliases',
        icon: AtSign,
        title: 'From aliases',
        summary: 'Send from the other addresses your Gmail account may use.',
        description:
          'Send-as addresses set up in Gmail are fetched when Orvalix starts and offered in the composer\'s From selector. The Accounts settings list them with their Primary, Default and verification badges and let you choose which one is used by default; a reply is sent from the address it was written to when that address is one of yours.',
        tips: [
          tip('Aliases are read from Gmail at start-up; an alias added there appears after the next start.'),
          tip('An alias whose verification is still pending shows that status as a badge.'),
          tip('"Set as default" picks the From address of new messages.'),
          tip('The From selector appears in the composer when the account has two or more addresses.'),
          tip('For IMAP accounts the From address is the account\'s own address.'),
        ],
        relatedSettingsTab: 'accounts',
      },
      {
        id: 'draft-autosave',
        icon: Save,
        title: 'Draft auto-save',
        summary: 'Your message is saved as a draft 3 seconds after you stop typing.',
        description:
          'While you write, Orvalix waits for a pause of three seconds and then saves the whole message, recipients and attachments included, as a draft of the account, so it reaches the server\'s Drafts folder (or waits offline until it can). Each pause gives one save, which replaces the previous draft rather than adding copies.',
        tips: [
          tip('Typing continuously saves nothing until three seconds after the last key.'),
          tip('Changing only Cc or removing an attachment also triggers a save.'),
          tip('Sending, scheduling or discarding the message stops the auto-save.'),
          tip('Saved drafts are listed in the Drafts view.'),
        ],
      },
    ],
  },
  {
    id: 'search-navigation',
    label: 'Search & Navigation',
    icon: Search,
    cards: [
      {
        id: 'search-operators',
        icon: Search,
        title: 'Search operators',
        summary: 'Combine words with operators such as from:, has:attachment or before:.',
        description:
          'The search box above the thread list searches your local mail as you type. Free words search the full text of the messages; operators narrow the result: from:, to:, subject:, label:, has:attachment, is:unread, is:read, is:starred, before: and after: with a date. Quote a value that contains spaces.',
        tips: [
          tip('Dates are written year/month/day, for example after:2025/01/31; a dash works as well.'),
          tip('from: matches the sender\'s address or name.'),
          tip('Operator words ignore case: FROM: works like from:.'),
          tip('Search starts from two characters on.'),
          tip('"Save as Smart Folder" keeps the current search in the sidebar.'),
          tip('Search runs over the mail stored on this computer, so it works offline.'),
          tip('is:read and is:unread together match nothing.'),
          tip('Unknown values such as has:pdf are ignored.'),
        ],
      },
      {
        id: 'command-palette',
        icon: Command,
        title: 'Command palette',
        summary: 'Find and run any command by typing its name.',
        description:
          'The command palette lists navigation, composing, thread and task actions, Ask Inbox, the sidebar and theme switches and one entry per template of the active account. Type to narrow the list, move with the arrow keys and press Enter to run the highlighted command.',
        tips: [
          tip('Open the command palette', 'Ctrl+K'),
          tip('Also opens with', '/'),
          tip('Escape closes the palette without running anything.'),
          tip('Commands that need an open thread act on the thread shown in the reading pane.'),
          tip('Commands show their keyboard shortcut, so you can learn them as you go.'),
        ],
      },
      {
        id: 'keyboard-shortcuts',
        icon: Keyboard,
        title: 'Keyboard shortcuts',
        summary: 'Single keys, "g" sequences and Control combinations drive the whole program.',
        description:
          'Orvalix works like a mail client made for the keyboard: single letters act on the thread, two-key sequences starting with "g" move between views, and Control combinations cover the rest. Every binding can be changed under Settings, Shortcuts by pressing the new keys; changed bindings are marked and can be reset.',
        tips: [
          tip('View all shortcuts', '?'),
          tip('Ask Inbox (AI)', 'i'),
          tip('Sync current folder', 'F5'),
          tip('Shortcuts are ignored while you type in a text field, apart from Control combinations.'),
          tip('A "g" sequence waits briefly for its second key; press "g" then "i" for the inbox.'),
          tip('Changed bindings are marked under Settings, Shortcuts, and "Reset all" brings back the defaults.'),
          tip('Go to Inbox, Starred, Sent or Drafts with "g" followed by i, s, t or d.'),
        ],
        relatedSettingsTab: 'shortcuts',
      },
    ],
  },
  {
    id: 'organization',
    label: 'Organization',
    icon: FolderTree,
    cards: [
      {
        id: 'labels',
        icon: Tag,
        title: 'Labels',
        summary: 'Folders and labels of your accounts, plus labels of your own.',
        description:
          'Each IMAP folder appears as a label in the sidebar, and Gmail labels appear as they are in Gmail. User labels can be created, renamed, recoloured, reordered and deleted under Settings, Mail Rules; system labels such as Inbox, Sent and Trash cannot be edited.',
        tips: [
          tip('Pick a label colour from the palette in the label editor.'),
          tip('Right-click a label in the sidebar for its menu.'),
          tip('Applying a label to an IMAP thread moves it into that folder on the server.'),
          tip('Drag threads onto a label in the sidebar to file them.'),
          tip('User labels can be reordered; the sidebar shows them in that order.'),
          tip('System labels such as Inbox, Sent, Drafts, Trash and Spam cannot be renamed or deleted.'),
        ],
        relatedSettingsTab: 'mail-rules',
      },
      {
        id: 'smart-folders',
        icon: FolderSearch,
        title: 'Smart folders',
        summary: 'Saved searches that stay current, with an unread count in the sidebar.',
        description:
          'A smart folder is a search you keep: a name, an icon and a query in the search syntax. Three come built in for every account: Unread, Has Attachments and Starred This Week. Date tokens in a query are replaced by real dates each time the folder opens, so "recent mail" stays recent.',
        tips: [
          tip('__LAST_7_DAYS__ and __LAST_30_DAYS__ stand for the date a week or thirty days ago; __TODAY__ for today.'),
          tip('Starred This Week is "is:starred after:__LAST_7_DAYS__".'),
          tip('Create one from the search box with "Save as Smart Folder", or under Settings, Mail Rules.'),
          tip('Each smart folder shows its number of unread messages in the sidebar.'),
          tip('Smart folders without an account apply to every account.'),
        ],
        relatedSettingsTab: 'mail-rules',
      },
      {
        id: 'filters',
        icon: Filter,
        title: 'Filters & rules',
        summary: 'Rules that label, archive, trash, star or mark new mail read.',
        description:
          'A filter rule has criteria (sender, recipients, subject and body "contains" tests, and whether the message has an attachment) and actions: apply a label, archive, move to trash, star and mark read. All given criteria must hold, and letter case is ignored. Rules act on new unread inbox mail of Gmail accounts as it arrives.',
        tips: [
          tip('Rules run on mail that arrives after they were made; existing mail is left as it is.'),
          tip('Switch a rule off to keep it without it acting.'),
          tip('IMAP accounts do not run filter rules; use the server\'s own filters there.'),
          tip('Changes made by rules reach the server like changes you make by hand.'),
          tip('A rule may apply one label and several of the other actions at once.'),
        ],
        relatedSettingsTab: 'mail-rules',
      },
      {
        id: 'smart-labels',
        icon: Sparkles,
        title: 'Smart labels',
        summary: 'Describe in plain words which mail gets a label; the assistant sorts it.',
        description:
          'A smart label rule names one of your labels and a plain-language description such as "invoices and receipts". Optional filter criteria act as a fast path: mail that meets them is labelled at once, and the assistant is asked about the rest. New inbox mail of Gmail accounts is checked as it arrives, and the editor can apply a rule to existing inbox threads.',
        tips: [
          tip('The assistant part needs an AI provider set up under Settings, AI.'),
          tip('Applying a rule to existing inbox threads reports how many labels it applied.'),
          tip('Criteria alone work without the assistant.'),
          tip('Rules act on new unread inbox mail of Gmail accounts as it arrives.'),
          tip('Switch a rule off to keep it without it acting.'),
        ],
        relatedSettingsTab: 'mail-rules',
      },
      {
        id: 'quick-steps',
        icon: Zap,
        title: 'Quick steps',
        summary: 'Run a chain of actions on threads with one click.',
        description:
          'A quick step is a named list of actions, for example mark read and then archive, run from the "Quick Steps" entry of a thread\'s context menu on that thread or on the whole selection. Actions include reply, archive, trash, star, mark read, label changes, moving to a category and snoozing. New accounts start with presets such as "Reply & Archive" and "Mark Read & Archive".',
        tips: [
          tip('A step stops at the first failing action unless "continue on error" is set.'),
          tip('Snooze actions offer 1 hour, 4 hours, Tomorrow, 2 days and 1 week.'),
          tip('A quick step that replies opens the thread and its inline reply.'),
          tip('Switched-off steps are not listed in the menu.'),
          tip('Run a quick step on several threads by selecting them first and right-clicking one of them.'),
        ],
        relatedSettingsTab: 'mail-rules',
      },
      {
        id: 'star-pin-mute',
        icon: Star,
        title: 'Star, Pin & Mute',
        summary: 'Mark what matters, keep it on top, or silence a noisy conversation.',
        description:
          'A star marks a thread for later and is kept on the server. Pinning keeps a thread at the top of its list, above an "Other emails" divider. Muting marks a noisy conversation; on Gmail accounts its later replies are archived as they arrive. Pin and mute are kept on this computer.',
        tips: [
          tip('Star / unstar', 's'),
          tip('Pin / unpin', 'p'),
          tip('Mute / unmute', 'm'),
          tip('The Starred view lists every starred thread.'),
          tip('Unmute a conversation with the same key or menu entry.'),
        ],
      },
      {
        id: 'archive-trash',
        icon: Archive,
        title: 'Archive & Trash',
        summary: 'Clear the inbox without losing mail, or throw it away.',
        description:
          'Archiving takes a thread out of the inbox and keeps it under All Mail. Delete moves it to Trash; deleting in Trash removes it for good. Both act at once on screen and then on the server, or wait in the offline queue.',
        tips: [
          tip('Archive', 'e'),
          tip('Trash', '#'),
          tip('Deleting a draft thread moves it to Trash.'),
          tip('Threads deleted from Trash cannot be brought back.'),
          tip('Archived threads are found in All Mail and by search.'),
          tip('Both actions are also in the thread toolbar, the context menu and the bulk actions bar.'),
        ],
      },
      {
        id: 'move-to-folder',
        icon: FolderInput,
        title: 'Move to folder',
        summary: 'File threads into any folder or label from a searchable list.',
        description:
          'The move-to dialog lists the account\'s folders and labels with a filter field; choosing one moves the thread, or every selected thread, there. It is also in the thread context menu.',
        tips: [
          tip('Open the move-to dialog', 'v'),
          tip('Type a few letters to narrow the folder list.'),
          tip('On IMAP accounts the messages are moved on the server and appear in the new folder after the next pass.'),
          tip('Use the arrow keys and Enter to choose a folder without the mouse.'),
        ],
      },
      {
        id: 'multi-select',
        icon: CheckSquare,
        title: 'Multi-select & batch actions',
        summary: 'Select many threads and act on them together.',
        description:
          'Ctrl-click adds a thread to the selection or takes it out, Shift-click selects a range from the open thread, and while a selection exists a plain click toggles a thread. A right-click on a selected thread opens the context menu for the whole selection.',
        tips: [
          tip('Select all threads', 'Ctrl+A'),
          tip('Select range from current position', 'Ctrl+Shift+A'),
          tip('A selected thread shows a check mark in place of its avatar.'),
          tip('Inside a text field Ctrl+A selects the field\'s text instead.'),
          tip('Right-click any selected thread to run a quick step or a menu action on the whole selection.'),
        ],
      },
      {
        id: 'bulk-actions',
        icon: Layers,
        title: 'Bulk actions bar',
        summary: 'A bar over the list acts on everything you selected.',
        description:
          'While threads are selected, a bar slides in over the list with the number selected and the buttons "Archive selected", "Delete selected", "Report spam" ("Not spam" in the Spam view) and "Clear selection". "Select all" extends the selection to every thread the list shows.',
        tips: [
          tip('"Select all" follows the read filter: with Unread chosen, only unread threads are selected.'),
          tip('"Delete selected" in Trash deletes the threads for good.'),
          tip('A thread that fails on the server is reported on its own; the others go ahead.'),
          tip('"Clear selection" empties the selection without changing any thread.'),
          tip('The bar shows the number of threads followed by " selected".'),
        ],
      },
      {
        id: 'attachment-library',
        icon: Paperclip,
        title: 'Attachment library',
        summary: 'Every file of an account in one grid, with filters.',
        description:
          'The Attachments page lists the named attachments of your stored mail as a grid or a list. Narrow it by text, type (images, PDFs, documents, spreadsheets, archives, other), sender, age and size; preview a file, download it to a place you choose or jump to its conversation.',
        tips: [
          tip('Go to Attachments', 'g a'),
          tip('Age filters: Today, Past week and longer spans; size filters pick out large files.'),
          tip('A download fetches the file from the server; a failure is shown in a toast.'),
          tip('Images and PDFs open in the preview; text files are shown as plain text.'),
          tip('The page shows the files of the first switched-on account.'),
        ],
      },
      {
        id: 'drag-drop',
        icon: GripVertical,
        title: 'Drag & drop',
        summary: 'Drag threads onto a folder or label in the sidebar.',
        description:
          'Drag a thread from the list, or any thread of a selection to take the whole selection, and drop it on a system folder or label in the sidebar. Dropping on Trash or Spam trashes or reports the threads; dropping on a folder moves them there.',
        tips: [
          tip('The dragged row turns half transparent while it moves.'),
          tip('Drop targets light up as you pass over them.'),
          tip('Files can be dragged into the composer to attach them.'),
          tip('Drag one thread of a selection to move the whole selection.'),
          tip('Dropping on a user label of an IMAP account moves the messages into that folder on the server.'),
        ],
      },
    ],
  },
  {
    id: 'productivity',
    label: 'Productivity',
    icon: AlarmClock,
    cards: [
      {
        id: 'snooze',
        icon: AlarmClock,
        title: 'Snooze',
        summary: 'Hide a thread until a chosen time, then bring it back to the inbox.',
        description:
          '"Snooze until..." offers Later Today, Tomorrow, This Weekend and Next Week, plus a custom date and time. A snoozed thread leaves the inbox and is listed in the Snoozed view; a check every minute returns it to the inbox when its time has come. Snoozing changes only this computer, not the server.',
        tips: [
          tip('Later Today is 17:00 before 2 PM, otherwise three hours from now.'),
          tip('Tomorrow, This Weekend and Next Week start at 09:00.'),
          tip('A thread you trashed while it was snoozed stays in Trash.'),
          tip('On a Gmail account a thread that changes on the server may show in the inbox before its time.'),
          tip('Snoozed threads are listed in the Snoozed view until they wake.'),
        ],
      },
      {
        id: 'follow-up-reminders',
        icon: BellRing,
        title: 'Follow-up reminders',
        summary: 'Get reminded when nobody has replied by a chosen time.',
        description:
          '"Remind me if no reply" in the thread toolbar sets a reminder: In 1 day, In 2 days, In 3 days or In 1 week at 09:00, or a custom time. When the time comes and nobody else has written in the thread, a desktop notification "Follow up needed" appears; if someone has replied, the reminder ends silently.',
        tips: [
          tip('A bell on the thread\'s row shows that a reminder is set.'),
          tip('"Cancel follow-up reminder" removes it.'),
          tip('Reminders are checked every minute while Orvalix runs.'),
          tip('Your own later messages in the thread do not count as a reply.'),
          tip('Reminders are set for the newest message of the thread at the moment you set them.'),
        ],
      },
      {
        id: 'split-inbox',
        icon: Columns2,
        title: 'Split inbox',
        summary: 'Sort the inbox into Primary, Updates, Promotions, Social and Newsletters.',
        description:
          'In split mode the inbox shows one tab per category with its unread count. Threads are sorted by rules (and by the assistant when it is set up); a category you set yourself is never overwritten. IMAP threads get their categories from the rules once per start of the program.',
        tips: [
          tip('Switch under Settings, General, "Inbox view mode": Unified or Split (Categories).'),
          tip('Move a thread to another category from its context menu.'),
          tip('A thread without a category counts as Primary.'),
          tip('Categories can be archived automatically as they arrive (Settings, AI).'),
          tip('Each tab shows its number of unread threads.'),
        ],
        relatedSettingsTab: 'general',
      },
      {
        id: 'spam',
        icon: ShieldAlert,
        title: 'Spam',
        summary: 'Report junk mail, or rescue a message that landed in Spam.',
        description:
          'Reporting a thread as spam moves it to the Spam folder on the server; "Not spam" in the Spam view moves it back to the inbox. Spam rows are tinted red, and remote images never load for a message in Spam, even from an allowed sender.',
        tips: [
          tip('Report spam / Not spam', '!'),
          tip('The bulk bar reports every selected thread at once.'),
          tip('Dropping threads on Spam in the sidebar reports them too.'),
          tip('Spam rows in the list are tinted red.'),
        ],
      },
    ],
  },
  {
    id: 'ai-features',
    label: 'AI Features',
    icon: Sparkles,
    cards: [
      {
        id: 'ai-overview',
        icon: Bot,
        title: 'AI overview',
        summary: 'Bring your own AI service or a model on your own machine.',
        description:
          'The assistant works with Claude, OpenAI, Gemini, GitHub Copilot or a local Ollama server. Choose the provider and model under Settings, AI, paste your API key (stored enciphered) and press "Test Connection". Only the text a feature needs is sent, and only to the provider you chose.',
        tips: [
          tip('Ollama runs on your own computer, so no mail leaves it.'),
          tip('Switches for auto-categorise, summaries, auto-drafts and writing style sit under Settings, AI.'),
          tip('Errors are shown as they are: an invalid key, a rate limit, or a network failure.'),
          tip('With AI turned off, every assistant panel stays hidden.'),
          tip('Models can be chosen per provider; each has a sensible default.'),
          tip('Ollama is reached on this computer at its usual port, 11434.'),
        ],
        relatedSettingsTab: 'ai',
      },
      {
        id: 'thread-summaries',
        icon: Lightbulb,
        title: 'Thread summaries',
        summary: 'A short summary of the conversation above its messages.',
        description:
          'The "AI Summary" panel sums up a conversation in a few sentences. The summary is kept for the thread, so opening it again shows it at once; it can be refreshed when the conversation has grown.',
        tips: [
          tip('Collapse the panel when you do not need it.'),
          tip('Summaries are stored on this computer only.'),
          tip('Summaries are written by the AI provider you chose under Settings, AI.'),
          tip('The panel is hidden when no AI provider is available.'),
          tip('"Refresh summary" writes a new summary after the conversation has grown.'),
        ],
      },
      {
        id: 'smart-replies',
        icon: MessageCircle,
        title: 'Smart replies',
        summary: 'Three short reply suggestions under a conversation.',
        description:
          'The "Quick Replies" panel proposes three short answers to the conversation. Clicking one puts it into the inline reply, where you can change it before sending.',
        tips: [
          tip('No suggestions are offered for noreply senders.'),
          tip('Suggestions are kept for the thread until it changes.'),
          tip('A suggestion is never sent without your click on Send.'),
          tip('"Refresh suggestions" asks for three new answers.'),
        ],
      },
      {
        id: 'ai-compose',
        icon: Wand2,
        title: 'AI compose & transform',
        summary: 'Let the assistant write, improve, shorten or formalise your text.',
        description:
          'The "AI" button of the composer opens the AI Assist panel: describe the message you want and it is written for you, or have the current text improved, shortened or made more formal. The result replaces the editor\'s content as one step that Undo takes back.',
        tips: [
          tip('A result cut off by the length limit is not applied.'),
          tip('Remote images in the assistant\'s answer are removed before it reaches the editor.'),
          tip('Press Ctrl+Z in the editor to get your own text back.'),
          tip('In a reply, "Generate Reply" writes an answer from the conversation and your optional instructions.'),
        ],
      },
      {
        id: 'auto-drafts',
        icon: PenLine,
        title: 'AI auto-draft replies',
        summary: 'Replies open with a draft written in your own style.',
        description:
          'When you open a reply, the assistant can fill the editor with a complete draft. It learns your writing style once per account from up to fifteen of your sent messages and adds that profile to each request. Drafts are kept per thread and reply mode, so reopening a reply shows the same draft.',
        tips: [
          tip('"Reanalyze" under Settings, AI learns your style again from your latest sent mail.'),
          tip('Turn auto-drafts or the writing style off separately under Settings, AI.'),
          tip('The draft is only a start: nothing is sent until you press Send.'),
          tip('A cached draft appears at once when you open the same reply again.'),
        ],
        relatedSettingsTab: 'ai',
      },
      {
        id: 'ask-inbox',
        icon: Inbox,
        title: 'Ask Inbox',
        summary: 'Ask a question about your mail and get an answer with its sources.',
        description:
          'Ask My Inbox turns your question into a search of the local mail, hands the best matches to the assistant and shows its answer with links to the messages it used. Only the matching messages and your question go to the AI provider.',
        tips: [
          tip('Click a source to open its conversation.'),
          tip('Name people, subjects or dates in the question for better matches.'),
          tip('When nothing matches, the assistant says it could not find it rather than guessing.'),
          tip('Open it with the "i" key or from the command palette.'),
          tip('The answer is written only from mail stored on this computer.'),
        ],
      },
    ],
  },
  {
    id: 'newsletters',
    label: 'Newsletters & Subscriptions',
    icon: Newspaper,
    cards: [
      {
        id: 'newsletter-bundles',
        icon: Newspaper,
        title: 'Newsletter bundles',
        summary: 'Fold a category into one row, and deliver it on a weekly schedule.',
        description:
          'Bundling shows all inbox threads of Newsletters, Promotions, Social or Updates as one row in the unified inbox, with the count and the latest sender and subject; click it to expand. A delivery schedule holds new threads of the category back until the chosen days and time. Both are set per category under Settings, AI, "Bundling & Delivery Schedules".',
        tips: [
          tip('A schedule picks weekdays and a time; turning it on proposes Saturday 09:00.'),
          tip('Held threads are released by a check every minute once their delivery time has come.'),
          tip('Bundle rows appear only in the unified inbox, not in the split tabs.'),
          tip('Delivery schedules hold mail of Gmail accounts; a category you set by hand is never held.'),
          tip('A bundle row shows the category, the number of threads and the latest sender and subject.'),
        ],
        relatedSettingsTab: 'ai',
      },
      {
        id: 'unsubscribe',
        icon: MailMinus,
        title: 'Unsubscribe',
        summary: 'Leave a mailing list in one click.',
        description:
          'For mail that carries an unsubscribe header, Orvalix tries a one-click unsubscribe request first, then an unsubscribe mail to the list\'s address, then the list\'s unsubscribe page in your browser. Every attempt is remembered per sender, and Settings, People lists your subscriptions for single or bulk unsubscribing.',
        tips: [
          tip('Unsubscribe from the current thread', 'u'),
          tip('One-click requests go only to secure public addresses.'),
          tip('After a successful unsubscribe from the toolbar the thread is archived.'),
          tip('"Unsubscribe failed — click to retry" shows when every method failed.'),
          tip('Settings, People can unsubscribe several senders at once.'),
          tip('Senders you left are marked as unsubscribed in the subscription list.'),
        ],
        relatedSettingsTab: 'people',
      },
    ],
  },
  {
    id: 'notifications-contacts',
    label: 'Notifications & Contacts',
    icon: Bell,
    cards: [
      {
        id: 'notifications-vip',
        icon: Bell,
        title: 'Notifications & VIP senders',
        summary: 'Desktop notifications for new mail, limited to what matters.',
        description:
          'New mail raises a desktop notification; mail arriving within 2 seconds is gathered into one. Smart notifications limit them to the inbox categories you choose (Primary by default) plus your VIP senders, whose mail always notifies. Clicking a notification brings Orvalix to the front.',
        tips: [
          tip('Mark a sender as VIP from the contact sidebar, or add one under Settings, Notifications.'),
          tip('Turn notifications off entirely with the main switch.'),
          tip('Follow-up reminders also arrive as notifications.'),
          tip('Notifications go through your desktop\'s notification service.'),
          tip('Choose the categories that notify under Settings, Notifications; Primary is the default.'),
        ],
        relatedSettingsTab: 'notifications',
      },
      {
        id: 'contact-sidebar',
        icon: Contact,
        title: 'Contact sidebar',
        summary: 'Everything about the sender beside the open conversation.',
        description:
          'The contact sidebar shows the sender of the newest message: picture, name, address and the latest authentication result, buttons to write to them, copy the address and mark them as VIP, your own notes, how much mail you exchanged, recent files, colleagues from the same organisation and recent conversations.',
        tips: [
          tip('Show or hide it with the toolbar button of the thread view.'),
          tip('Edit the name and notes; they are kept with the contact.'),
          tip('Pictures from a public avatar service are looked up only while remote images are allowed.'),
          tip('Manage contacts under Settings, People.'),
          tip('The panel shows other people you know from the same organisation.'),
        ],
        relatedSettingsTab: 'people',
      },
    ],
  },
  {
    id: 'security',
    label: 'Security & Privacy',
    icon: ShieldCheck,
    cards: [
      {
        id: 'phishing-detection',
        icon: ShieldAlert,
        title: 'Phishing detection',
        summary: 'How Orvalix protects you from mail that pretends to be someone else.',
        description:
          'Orvalix shows the outcome of each message\'s sender checks as an authentication badge and warns in red when a message fails them. Remote images stay blocked until you allow them, so a message cannot tell the sender you opened it, and links never open inside the program: they go to your browser.',
        tips: [
          tip('A failed check shows "Authentication failed" above the message; be careful with its links and attachments.'),
          tip('Images never load automatically from a message that failed its checks or sits in Spam.'),
          tip('Keep "Block remote images" on under Settings, General.'),
          tip('Hover over a link before clicking to see where it goes.'),
          tip('Mail links open the composer instead of a web page.'),
        ],
        relatedSettingsTab: 'general',
      },
      {
        id: 'auth-badges',
        icon: ShieldCheck,
        title: 'Authentication badges (SPF/DKIM/DMARC)',
        summary: 'See whether a message really comes from the domain it claims.',
        description:
          'The receiving server checks each message with SPF, DKIM and DMARC and records the results in its headers. Orvalix reads them and shows a badge per message: passed, warning, failed or unknown, with the result of each check in its tooltip.',
        tips: [
          tip('A failed message also gets a red warning banner, which you can dismiss.'),
          tip('"Unknown" means the checks gave no clear result; a message without any recorded results shows no badge.'),
          tip('The contact sidebar shows the latest result for the sender.'),
          tip('Senders whose mail fails the checks cannot have their images loaded automatically.'),
          tip('Hover over a badge to see the result of each of the three checks.'),
        ],
      },
      {
        id: 'remote-image-blocking',
        icon: ImageOff,
        title: 'Remote image blocking',
        summary: 'Images from the internet load only when you say so.',
        description:
          'Remote images and tracking pixels are held back while "Block remote images" is on, which it is by default. A bar above the message offers to load them for this message, or always from this sender; images sent inside the message show at once.',
        tips: [
          tip('"Always load from sender" adds the sender to the account\'s allow-list.'),
          tip('Blocking covers every kind of remote content, style sheets included.'),
          tip('Turning the setting off loads remote images everywhere.'),
          tip('Images attached inside the message always show, even while blocking is on.'),
        ],
        relatedSettingsTab: 'general',
      },
      {
        id: 'link-confirmation',
        icon: ExternalLink,
        title: 'Link confirmation',
        summary: 'Links in mail open in your browser, never inside Orvalix.',
        description:
          'A click on a link in a message body never navigates the program: web links open in your default browser and mail links open the composer. Links of any other kind do nothing, and the message frame runs no scripts.',
        tips: [
          tip('Only web and mail links are followed.'),
          tip('A link that fails to open is logged; nothing else happens.'),
          tip('Check the address in your browser before you type a password there.'),
          tip('Scripts in a message never run, so a link cannot act on its own.'),
        ],
      },
    ],
  },
  {
    id: 'calendar',
    label: 'Calendar',
    icon: CalendarDays,
    cards: [
      {
        id: 'calendar-integration',
        icon: CalendarDays,
        title: 'Google Calendar integration',
        summary: 'Your Google calendars and any CalDAV calendars by month, week and day.',
        description:
          'The Calendar page shows the selected account\'s calendars: Google Calendar for Gmail accounts, and CalDAV calendars (iCloud, Fastmail, Nextcloud and other servers) beside them for IMAP and CalDAV accounts. Switch between month, week and day, show or hide single calendars, and create, edit or delete events. Calendars synchronise after each mail pass.',
        tips: [
          tip('Connect an IMAP account to a CalDAV server under Settings, Accounts.'),
          tip('Editing an event keeps its attendees, recurrence and reminders as the server stored them.'),
          tip('Repeating events show at every occurrence.'),
          tip('A CalDAV address typed with http:// works, with a warning that the password travels unencrypted.'),
          tip('All-day events keep their days when you edit them.'),
        ],
      },
    ],
  },
  {
    id: 'tasks',
    label: 'Tasks',
    icon: ListTodo,
    cards: [
      {
        id: 'task-manager',
        icon: ListTodo,
        title: 'Task manager',
        summary: 'To-dos with priorities, due dates, tags and subtasks.',
        description:
          'The Tasks page lists your tasks with a quick-add line on top. Each task has a priority (None, Low, Medium, High, Urgent), an optional due date, tags, subtasks and a link to a conversation. Filter by status and priority, search, and group by priority, due date or tag.',
        tips: [
          tip('Go to Tasks page', 'g k'),
          tip('The sidebar shows the number of open tasks.'),
          tip('Tasks without an account are listed with every account.'),
          tip('Overdue tasks are marked in the due-date badge.'),
          tip('Tasks due today, tomorrow, this week or later are grouped by due date when you choose that grouping.'),
          tip('Deleting a task deletes its subtasks too.'),
        ],
      },
      {
        id: 'ai-task-extraction',
        icon: ClipboardList,
        title: 'AI task extraction',
        summary: 'Turn a conversation into a task with the assistant\'s help.',
        description:
          'From an open thread, ask the assistant to propose a task: it reads the conversation and suggests a title, description, priority and due date, which you can change before saving. The task stays linked to the conversation.',
        tips: [
          tip('Extract task from email', 't'),
          tip('The proposed due date is shown and saved as your local date.'),
          tip('Needs an AI provider set up under Settings, AI.'),
          tip('The command palette offers "Create Task from Email (AI)" for the open thread.'),
        ],
        relatedSettingsTab: 'ai',
      },
      {
        id: 'task-sidebar',
        icon: PanelRightOpen,
        title: 'Task sidebar panel',
        summary: 'The tasks of a conversation beside its messages.',
        description:
          'The task panel lists the tasks linked to the open conversation, lets you add one with the quick-add line and tick tasks off without leaving your mail.',
        tips: [
          tip('Show or hide it with "Show task panel" in the thread toolbar.'),
          tip('Tasks added here are linked to the conversation.'),
          tip('Completed tasks are shown struck through.'),
          tip('The command palette can toggle the task panel.'),
        ],
      },
      {
        id: 'recurring-tasks',
        icon: Repeat,
        title: 'Recurring tasks',
        summary: 'Tasks that come back daily, weekly, monthly or yearly.',
        description:
          'Give a task a recurrence and completing it creates the next one with the due date moved on by the interval. The completed task stays in the list of completed tasks.',
        tips: [
          tip('The next task keeps the title, priority, tags and link of the one completed.'),
          tip('Remove the recurrence to end the series.'),
          tip('Without a due date, the next task is due one step after the moment you complete it.'),
          tip('Subtasks are not copied to the next task.'),
        ],
      },
    ],
  },
  {
    id: 'appearance',
    label: 'Appearance & Layout',
    icon: Palette,
    cards: [
      {
        id: 'theme',
        icon: SunMoon,
        title: 'Light & dark mode',
        summary: 'Follow the system, or choose light or dark.',
        description:
          'The theme can follow your desktop\'s light or dark preference or stay light or dark. Message bodies adapt to the dark theme too. The choice applies at once, in pop-out windows as well.',
        tips: [
          tip('Choose under Settings, General, "Theme": System, Light or Dark.'),
          tip('The command palette can switch the theme.'),
          tip('"Reduce motion" turns the animated background and transitions off.'),
          tip('Pop-out windows take the theme of the main window when they open.'),
        ],
        relatedSettingsTab: 'general',
      },
      {
        id: 'accent-colors',
        icon: Palette,
        title: 'Accent colors',
        summary: 'Eight accent presets colour buttons, selections and links.',
        description:
          'Pick one of eight accents: Indigo, Rose, Emerald, Amber, Sky, Violet, Orange or Slate. The accent colours selected items, primary buttons and highlights in both themes.',
        tips: [
          tip('Click a swatch under Settings, General, "Accent color"; the current one carries a check mark.'),
          tip('Indigo is the default.'),
          tip('Hover over a swatch to see its name.'),
          tip('The accent follows you into pop-out windows.'),
        ],
        relatedSettingsTab: 'general',
      },
      {
        id: 'font-density',
        icon: Type,
        title: 'Font size & email density',
        summary: 'Make text larger and the list tighter or roomier.',
        description:
          'Font size scales the whole interface: Small, Default, Large or Extra Large. Email density changes the thread list: Compact drops the snippet line for more rows, Default and Spacious give more room per row.',
        tips: [
          tip('Both are under Settings, General, Appearance.'),
          tip('The font size also applies to pop-out windows.'),
          tip('Compact shows smaller avatars and no snippet.'),
          tip('Spacious gives the largest avatars and the most room between rows.'),
        ],
        relatedSettingsTab: 'general',
      },
      {
        id: 'layout-customization',
        icon: LayoutDashboard,
        title: 'Layout customization',
        summary: 'Arrange the reading pane, list width and sidebar.',
        description:
          'Place the reading pane right, below or off, drag the divider to size the thread list, and collapse the sidebar to give your mail more room. The layout is remembered between starts.',
        tips: [
          tip('Toggle sidebar', 'Ctrl+Shift+E'),
          tip('The list width can be dragged between 240 and 800 pixels.'),
          tip('The contact and task panels are shown or hidden from the thread toolbar.'),
          tip('The sidebar can also be collapsed from its own button.'),
        ],
        relatedSettingsTab: 'general',
      },
      {
        id: 'sidebar-customization',
        icon: PanelLeft,
        title: 'Sidebar customization',
        summary: 'Reorder and hide the sidebar\'s items.',
        description:
          'Under Settings, General, "Sidebar", move items up or down and hide those you do not use. The inbox is always visible but can be moved. "Reset to defaults" brings back the original order with everything shown.',
        tips: [
          tip('Hidden items stay reachable through shortcuts and the command palette.'),
          tip('Changes apply to the sidebar at once.'),
          tip('"Reset to defaults" is shown only while the list differs from the default.'),
          tip('Use "Move up" and "Move down" to change an item\'s place.'),
        ],
        relatedSettingsTab: 'general',
      },
    ],
  },
  {
    id: 'accounts-system',
    label: 'Accounts & System',
    icon: MonitorDot,
    cards: [
      {
        id: 'multi-account',
        icon: Users,
        title: 'Multiple accounts',
        summary: 'Keep several mail accounts and switch between them.',
        description:
          'All accounts synchronise in the background; the account switcher at the top of the sidebar chooses which one the views show. Under Settings, Accounts each account can sign in again ("Re-authorize"), download its mail afresh ("Resync") or be removed with its local data.',
        tips: [
          tip('"Remove" deletes the account and its local mail at once, without asking.'),
          tip('"Resync" deletes the account\'s local mail and downloads it again.'),
          tip('Switching accounts keeps each account\'s own labels and smart folders.'),
          tip('CalDAV accounts are listed separately under "Calendar Accounts".'),
        ],
        relatedSettingsTab: 'accounts',
      },
      {
        id: 'system-tray',
        icon: AppWindow,
        title: 'System tray & autostart',
        summary: 'Orvalix keeps running in the tray and can start when you log in.',
        description:
          'Closing the main window hides it; Orvalix keeps checking mail, sending scheduled messages and raising notifications from the tray. Right-click the tray icon for "Show Orvalix", "Check for Mail" and "Quit"; a double click shows the window. "Launch at login" adds an autostart entry that starts Orvalix hidden in the tray.',
        tips: [
          tip('Only "Quit" in the tray menu ends the program.'),
          tip('The tray tooltip shows your unread count.'),
          tip('Starting Orvalix a second time brings the running window forward.'),
          tip('Turn "Launch at login" on under Settings, General, "Startup".'),
          tip('"Check for Mail" in the tray menu starts a synchronisation at once.'),
        ],
        relatedSettingsTab: 'general',
      },
      {
        id: 'global-compose',
        icon: Globe,
        title: 'Global compose shortcut',
        summary: 'Start a new message from anywhere on your desktop.',
        description:
          'A system-wide shortcut, Ctrl+Shift+M unless you change it, brings Orvalix forward with an empty composer, even from another program. Change it under Settings, Shortcuts by pressing the new combination; a combination another program already holds is refused and the previous one stays in force.',
        tips: [
          tip('The shortcut works on X11 desktops; Wayland sessions do not allow global shortcuts and show an error.'),
          tip('Mail links in other programs open the composer too, when Orvalix is the default mail program.'),
          tip('The shortcut works while the window is hidden in the tray.'),
          tip('Settings, Shortcuts shows the combination that is really in force.'),
        ],
        relatedSettingsTab: 'shortcuts',
      },
      {
        id: 'pop-out-windows',
        icon: AppWindow,
        title: 'Pop-out windows',
        summary: 'Open a thread or the composer in a window of its own.',
        description:
          '"Open in new window" in the thread toolbar opens the conversation in a separate window, and the composer can pop out the same way. A pop-out window works for the account it was opened for and uses your theme, font size and accent.',
        tips: [
          tip('Opening the same thread again focuses its existing window.'),
          tip('A popped-out composer keeps your text, recipients and attachments.'),
          tip('Pop-out windows do not run background synchronisation.'),
          tip('A thread window opens at 800 by 700 pixels in the middle of the screen.'),
        ],
      },
      {
        id: 'manual-sync',
        icon: RefreshCcw,
        title: 'Manual sync',
        summary: 'Check for new mail now instead of waiting.',
        description:
          'Mail is checked every 15 seconds and when the window comes forward, but you can ask at once: press F5, choose "Check for Mail" in the tray menu, or use "Sync now" under Settings, Accounts. "Full resync" reads the whole sync period again without deleting local mail.',
        tips: [
          tip('Sync current folder', 'F5'),
          tip('F5 never reloads the page.'),
          tip('The status line shows the progress and any error.'),
          tip('Checks started while one runs are merged into the next pass.'),
        ],
      },
      {
        id: 'offline-mode',
        icon: WifiOff,
        title: 'Offline mode',
        summary: 'Keep reading and working without a connection.',
        description:
          'Without a connection a banner says you are offline, and everything stored stays readable and searchable. Actions you take, such as archiving, starring or moving, apply at once and wait in the offline queue; it is replayed every 30 seconds and as soon as the connection returns.',
        tips: [
          tip('The sidebar footer shows how many changes are waiting.'),
          tip('Settings, Accounts shows pending and failed operations; "Retry" and "Clear" handle failed ones.'),
          tip('Drafts saved offline reach the server when you are back online.'),
          tip('A thread with changes waiting is left untouched by synchronisation until they are sent.'),
          tip('Failed operations are those that could not be sent after several retries.'),
        ],
        relatedSettingsTab: 'accounts',
      },
    ],
  },
];

export function getAllHelpCards(): HelpCardInCategory[] {
  return HELP_TOPICS.flatMap((category) =>
    category.cards.map((card) => ({ ...card, categoryId: category.id, categoryLabel: category.label })),
  );
}

export function getHelpCategory(id: string): HelpCategory | undefined {
  return HELP_TOPICS.find((category) => category.id === id);
}
