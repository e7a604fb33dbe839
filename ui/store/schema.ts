// The columns of every table, in table order, as the migrations leave them.
// Statements that write names into their text (buildDynamicUpdate) accept only
// these; the schema test keeps the list equal to the database's own.
export const SCHEMA_COLUMNS = {
  _migrations: ['version', 'description', 'applied_at'],
  accounts: [
    'id', 'email', 'display_name', 'avatar_url', 'access_token', 'refresh_token', 'token_expires_at', 'history_id',
    'last_sync_at', 'is_active', 'created_at', 'updated_at', 'provider', 'imap_host', 'imap_port', 'imap_security',
    'smtp_host', 'smtp_port', 'smtp_security', 'auth_method', 'imap_password', 'oauth_provider', 'oauth_client_id',
    'oauth_client_secret', 'imap_username', 'caldav_url', 'caldav_username', 'caldav_password',
    'caldav_principal_url', 'caldav_home_url', 'calendar_provider', 'accept_invalid_certs',
  ],
  ai_cache: ['id', 'account_id', 'thread_id', 'type', 'content', 'created_at'],
  attachments: [
    'id', 'message_id', 'account_id', 'filename', 'mime_type', 'size', 'gmail_attachment_id', 'content_id',
    'is_inline', 'local_path', 'cached_at', 'cache_size', 'imap_part_id',
  ],
  backup_destinations: [
    'id', 'name', 'type', 'local_path', 'endpoint_url', 'bucket_name', 'region', 'access_key_id', 'secret_access_key',
    'prefix', 'is_default', 'created_at', 'updated_at',
  ],
  backup_jobs: [
    'id', 'account_id', 'destination_id', 'job_type', 'status', 'started_at', 'completed_at', 'total_folders',
    'processed_folders', 'total_messages', 'processed_messages', 'total_bytes', 'archive_file_path', 'archive_size',
    'archive_sha256', 'error_message', 'checkpoint_data', 'scope_report', 'created_at',
  ],
  backup_snapshots: [
    'id', 'account_id', 'job_id', 'archive_file_path', 'gmail_history_id', 'folder_cursors', 'message_count',
    'total_size_bytes', 'created_at',
  ],
  bundle_rules: [
    'id', 'account_id', 'category', 'is_bundled', 'delivery_enabled', 'delivery_schedule', 'last_delivered_at',
    'created_at',
  ],
  bundled_threads: ['account_id', 'thread_id', 'category', 'held_until'],
  calendar_events: [
    'id', 'account_id', 'google_event_id', 'summary', 'description', 'location', 'start_time', 'end_time',
    'is_all_day', 'status', 'organizer_email', 'attendees_json', 'html_link', 'updated_at', 'calendar_id',
    'remote_event_id', 'etag', 'ical_data', 'uid',
  ],
  calendars: [
    'id', 'account_id', 'provider', 'remote_id', 'display_name', 'color', 'is_primary', 'is_visible', 'sync_token',
    'ctag', 'created_at', 'updated_at',
  ],
  contacts: [
    'id', 'email', 'display_name', 'avatar_url', 'frequency', 'last_contacted_at', 'created_at', 'updated_at',
    'first_contacted_at', 'notes',
  ],
  filter_rules: ['id', 'account_id', 'name', 'is_enabled', 'criteria_json', 'actions_json', 'sort_order', 'created_at'],
  folder_sync_state: ['account_id', 'folder_path', 'uidvalidity', 'last_uid', 'modseq', 'last_sync_at'],
  follow_up_reminders: ['id', 'account_id', 'thread_id', 'message_id', 'remind_at', 'status', 'created_at'],
  image_allowlist: ['id', 'account_id', 'sender_address', 'created_at'],
  imported_archives: [
    'id', 'file_path', 'account_email', 'provider', 'archive_version', 'created_at_utc', 'total_messages',
    'total_attachments', 'archive_size_bytes', 'is_encrypted', 'manifest_cache', 'imported_at',
  ],
  labels: [
    'id', 'account_id', 'name', 'type', 'color_bg', 'color_fg', 'visible', 'sort_order', 'imap_folder_path',
    'imap_special_use',
  ],
  link_scan_results: ['message_id', 'account_id', 'result_json', 'scanned_at'],
  local_drafts: [
    'id', 'account_id', 'to_addresses', 'cc_addresses', 'bcc_addresses', 'subject', 'body_html',
    'reply_to_message_id', 'thread_id', 'from_email', 'signature_id', 'remote_draft_id', 'attachments', 'created_at',
    'updated_at', 'sync_status',
  ],
  messages: [
    'id', 'account_id', 'thread_id', 'from_address', 'from_name', 'to_addresses', 'cc_addresses', 'bcc_addresses',
    'reply_to', 'subject', 'snippet', 'date', 'is_read', 'is_starred', 'body_html', 'body_text', 'body_cached',
    'raw_size', 'internal_date', 'list_unsubscribe', 'list_unsubscribe_post', 'auth_results', 'message_id_header',
    'references_header', 'in_reply_to_header', 'imap_uid', 'imap_folder',
  ],
  notification_vips: ['id', 'account_id', 'email_address', 'display_name', 'created_at'],
  pending_operations: [
    'id', 'account_id', 'operation_type', 'resource_id', 'params', 'status', 'retry_count', 'max_retries',
    'next_retry_at', 'created_at', 'error_message',
  ],
  phishing_allowlist: ['id', 'account_id', 'sender_address', 'created_at'],
  quick_steps: [
    'id', 'account_id', 'name', 'description', 'shortcut', 'actions_json', 'icon', 'is_enabled', 'continue_on_error',
    'sort_order', 'created_at',
  ],
  scheduled_emails: [
    'id', 'account_id', 'to_addresses', 'cc_addresses', 'bcc_addresses', 'subject', 'body_html',
    'reply_to_message_id', 'thread_id', 'scheduled_at', 'signature_id', 'attachment_paths', 'status', 'created_at',
    'from_email',
  ],
  send_as_aliases: [
    'id', 'account_id', 'email', 'display_name', 'reply_to_address', 'signature_id', 'is_primary', 'is_default',
    'treat_as_alias', 'verification_status', 'created_at',
  ],
  settings: ['key', 'value'],
  signatures: ['id', 'account_id', 'name', 'body_html', 'is_default', 'sort_order', 'created_at'],
  smart_folders: ['id', 'account_id', 'name', 'query', 'icon', 'color', 'sort_order', 'is_default', 'created_at'],
  smart_label_rules: [
    'id', 'account_id', 'label_id', 'ai_description', 'criteria_json', 'is_enabled', 'sort_order', 'created_at',
  ],
  task_tags: ['tag', 'account_id', 'color', 'sort_order', 'created_at'],
  tasks: [
    'id', 'account_id', 'title', 'description', 'priority', 'is_completed', 'completed_at', 'due_date', 'parent_id',
    'thread_id', 'thread_account_id', 'sort_order', 'recurrence_rule', 'next_recurrence_at', 'tags_json',
    'created_at', 'updated_at',
  ],
  templates: ['id', 'account_id', 'name', 'subject', 'body_html', 'shortcut', 'sort_order', 'created_at'],
  thread_categories: ['account_id', 'thread_id', 'category', 'is_manual', 'created_at'],
  thread_labels: ['thread_id', 'account_id', 'label_id'],
  threads: [
    'id', 'account_id', 'subject', 'snippet', 'last_message_at', 'message_count', 'is_read', 'is_starred',
    'is_important', 'has_attachments', 'is_snoozed', 'snooze_until', 'is_pinned', 'is_muted',
  ],
  unsubscribe_actions: [
    'id', 'account_id', 'thread_id', 'from_address', 'from_name', 'method', 'unsubscribe_url', 'status',
    'unsubscribed_at', 'created_at',
  ],
  writing_style_profiles: ['id', 'account_id', 'profile_text', 'sample_count', 'created_at', 'updated_at'],
} as const satisfies Record<string, readonly string[]>;

export type TableName = keyof typeof SCHEMA_COLUMNS;
