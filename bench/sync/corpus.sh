# Sourced by run.sh and e2e.sh: the references (mbsync, notmuch; apt-get
# installs them when missing), the test Dovecot with alice's folder Bench
# filled by bench/imap's generator, and the references' configurations.
# Needs $servers (tests/servers/dovecot) and $dir (the run's folder).

need_references() {
  local missing=()
  command -v mbsync >/dev/null || missing+=(isync)
  command -v notmuch >/dev/null || missing+=(notmuch)
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
  fi
}

free_port() { local p; while :; do p=$(shuf -i 20000-60000 -n 1); (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null || { echo $p; return; }; done; }

# start_corpus DRIVER COUNT: sets tls, plain and conf.
start_corpus() {
  local driver=$1 count=$2
  tls=$(free_port); plain=$(free_port)
  "$servers/start.sh" "$dir" "$tls" "$(free_port)" "$plain"
  conf=$dir/dovecot.conf
  doveadm -c "$conf" mailbox create -u alice Bench
  "$driver" fill "$dir/mail/alice/Bench" "$count"
  chown -R dovecot:dovecot "$dir/mail"
  doveadm -c "$conf" mailbox status -u alice 'messages vsize' Bench
  # alice's INBOX holds three messages of the test set-up; the program syncs
  # every folder, mbsync only Bench.
  doveadm -c "$conf" expunge -u alice mailbox INBOX all
}

# write_reference_configs HOST PORT SSL_LINES: mbsync pulls Bench into
# $dir/maildir, notmuch indexes it.
write_reference_configs() {
  mkdir -p "$dir/maildir"
  cat > "$dir/mbsyncrc" <<CONF
IMAPAccount bench
Host $1
Port $2
User alice
Pass secret
$3
AuthMechs LOGIN

IMAPStore remote
Account bench

MaildirStore local
Path $dir/maildir/
Inbox $dir/maildir/INBOX

Channel bench
Far :remote:Bench
Near :local:Bench
Sync Pull
Create Near
Expunge Near
SyncState *
CONF
  cat > "$dir/notmuch-config" <<CONF
[database]
path=$dir/maildir
[user]
name=Bench
primary_email=alice@example.org
[new]
tags=unread;inbox;
[maildir]
synchronize_flags=true
CONF
}
