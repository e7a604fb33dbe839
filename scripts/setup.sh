#!/usr/bin/env bash
# Installs what the build and the test suites need: Debian packages (only the
# missing ones, so a prepared machine does no apt work) and the npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver libx11-dev
  libgmime-3.0-dev libasio-dev nlohmann-json3-dev libssl-dev libsodium-dev
  libcurl4-openssl-dev libbrotli-dev libsqlite3-dev sqlite3 libgtest-dev
  libzip-dev zlib1g-dev unzip python3-cryptography
  clang libclang-rt-14-dev
  nodejs npm
  xvfb xauth openbox dbus dbus-x11 xdotool trayer x11-utils python3-dbus python3-gi
  dovecot-imapd python3-aiosmtpd
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # nodejs/npm may come from another source than Debian's; accept them when on PATH
    case "$p" in nodejs) command -v node >/dev/null && continue ;; npm) command -v npm >/dev/null && continue ;; esac
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install
stamp=node_modules/.orvalix-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
