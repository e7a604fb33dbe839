#!/usr/bin/env bash
# Runs `make test` as a new Debian 12 machine would: as root, in a minimal
# root (debootstrap --variant=minbase bookworm) that has nothing but this
# machine's package sources, its certificate trust store and an /etc/hosts,
# on a clean clone of HEAD (what is not committed is not checked). It shows
# what scripts/setup.sh fails to install, which a prepared machine hides.
# Not part of CI: it needs root and debootstrap, and takes a while.
#
#   scripts/fresh-check.sh [--new-base] [--keep] [MAKE ARGUMENTS...]
#
# --new-base  debootstrap again instead of unpacking the kept pristine base
# --keep      leave the root in place afterwards, to look into a failure
# MAKE ARGUMENTS go to `make test` (JOBS=3 on a shared machine, say).
# ORVALIX_FRESH_DIR is where the base and the roots live (default
# /var/tmp/orvalix-fresh); ORVALIX_FRESH_MIRROR the mirror debootstrap uses.
# The log of the run is $ORVALIX_FRESH_DIR/last-run.log. Ends non-zero when
# `make test` fails or when anything the run started is still running after it.
set -euo pipefail

new_base=0 keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --new-base) new_base=1; shift ;;
    --keep) keep=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done

fail() { echo "fresh-check: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (chroot, mounts)"
command -v debootstrap >/dev/null || fail "debootstrap is not installed (Debian package debootstrap)"

source_repo=$(cd "$(dirname "$0")/.." && git rev-parse --show-toplevel)
revision=$(git -C "$source_repo" rev-parse HEAD)
dir=${ORVALIX_FRESH_DIR:-/var/tmp/orvalix-fresh}
mirror=${ORVALIX_FRESH_MIRROR:-http://deb.debian.org/debian}
base=$dir/bookworm-minbase.tar
log=$dir/last-run.log
mkdir -p "$dir"

# The pristine base is debootstrap's output, packed before anything touched
# it; each run unpacks it into a new folder, so no run sees another's traces.
if [ "$new_base" = 1 ] || [ ! -f "$base" ]; then
  staging=$(mktemp -d "$dir/debootstrap.XXXXXX")
  chmod 755 "$staging"
  echo "fresh-check: debootstrap --variant=minbase bookworm ($mirror)"
  debootstrap --variant=minbase bookworm "$staging" "$mirror" >"$dir/debootstrap.log" 2>&1 \
    || { rm -rf --one-file-system "$staging"; fail "debootstrap failed; see $dir/debootstrap.log"; }
  tar -C "$staging" --numeric-owner -cf "$base.part" .
  mv "$base.part" "$base"
  rm -rf --one-file-system "$staging"
fi

root=$(mktemp -d "$dir/root.XXXXXX")
mounted=()
leftovers() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}
cleanup() {
  local status=$? pids i
  trap - EXIT INT TERM
  # Whatever is still running in the root was started by this run.
  pids=$(leftovers)
  if [ -n "$pids" ]; then
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null || true
    sleep 0.5
  fi
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  if grep -q " $root/" /proc/mounts; then
    echo "fresh-check: still mounted under $root, left in place" >&2
    exit 1
  fi
  if [ "$keep" = 1 ]; then echo "fresh-check: the root stays in $root"; else rm -rf --one-file-system "$root"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

tar -C "$root" --numeric-owner -xf "$base"
# mktemp made it 0700, and tar may carry a staging folder's mode: a root
# that only root can walk keeps every service user (dovecot, _apt) out.
chmod 755 "$root"

# What a machine of this place is handed besides its packages: the package
# sources with the apt configuration and keys they rely on, the certificate
# trust store, the name server and npm's global configuration.
rm -f "$root/etc/apt/sources.list"
[ -f /etc/apt/sources.list ] && cp -a /etc/apt/sources.list "$root/etc/apt/"
for d in sources.list.d apt.conf.d trusted.gpg.d keyrings auth.conf.d preferences.d; do
  [ -d "/etc/apt/$d" ] && mkdir -p "$root/etc/apt/$d" && cp -a "/etc/apt/$d/." "$root/etc/apt/$d/"
done
[ -f /etc/apt/trusted.gpg ] && cp -a /etc/apt/trusted.gpg "$root/etc/apt/"
for d in /etc/ssl/certs /usr/share/ca-certificates /usr/local/share/ca-certificates; do
  [ -d "$d" ] && mkdir -p "$root$d" && cp -a "$d/." "$root$d/"
done
[ -f /etc/ca-certificates.conf ] && cp -a /etc/ca-certificates.conf "$root/etc/"
[ -f /etc/npmrc ] && cp -a /etc/npmrc "$root/etc/"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# debootstrap writes no /etc/hosts, and without it "localhost" names nothing.
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
# The root is no booted machine: services that packages would start at
# install time (Dovecot's) would outlive the run, so none is started.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

# A clean clone: what HEAD holds, not what the work tree has.
git clone --quiet --no-hardlinks --no-checkout "$source_repo" "$root/root/orvalix"
git -C "$root/root/orvalix" checkout --quiet --detach "$revision"

mount_in() { # mount_in TARGET MOUNT-ARGUMENTS...
  local target=$root$1; shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}
mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs -o mode=1777 tmpfs
mount_in /tmp -t tmpfs -o mode=1777 tmpfs

# The environment of a new root session, with what this place's machines set
# for reaching the registries.
environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb)
for v in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY NODE_EXTRA_CA_CERTS CI; do
  [ -n "${!v:-}" ] && environment+=("$v=${!v}")
done

start=$(date +%s)
echo "fresh-check: $revision in $root; log in $log"
# A new machine's user has make to type `make test` with; nothing else is
# added. In the background, so that a signal to this script ends the run at
# once (the trap's cleanup ends what runs in the root) instead of after it.
chroot "$root" /usr/bin/env -i "${environment[@]}" bash -c '
  set -e
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends make >/dev/null
  cd /root/orvalix
  make test "$@"
' fresh-check "$@" >"$log" 2>&1 </dev/null &
run=$!
tail -n +1 -f --pid="$run" "$log" &
status=0
wait "$run" || status=$?
wait
echo "fresh-check: make test ended with $status after $(( $(date +%s) - start )) s"

# What is on its way out gets a moment; what is left after it was forgotten.
pids=$(leftovers)
[ -n "$pids" ] && sleep 2 && pids=$(leftovers)
if [ -n "$pids" ]; then
  echo "fresh-check: still running after the run:" >&2
  for pid in $pids; do
    printf '  %s %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
  done
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
