#!/usr/bin/env bash
# Installs what the build and the test suites need: Debian packages (only the
# missing ones, so a prepared machine does no apt work), a Node.js that meets
# the lock file's floor, and the npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the build links and compiles with, and the tools beside it.
packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  libgmime-3.0-dev libasio-dev nlohmann-json3-dev libssl-dev libsodium-dev
  libcurl4-openssl-dev libbrotli-dev libsqlite3-dev libgtest-dev libgmock-dev
  libzip-dev zlib1g-dev
  libclang-rt-14-dev
  nodejs npm
  xauth dbus dbus-x11
  debootstrap
)
# Every outside program a suite, a fixture or a benchmark starts.
while read -r program package _; do
  case "$program" in '' | '#'*) continue ;; esac
  packages+=("$package")
done <tests/programs.txt

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # nodejs/npm may come from another source than Debian's; accept them when on PATH
    case "$p" in nodejs) command -v node >/dev/null && continue ;; npm) command -v npm >/dev/null && continue ;; esac
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page tools need a newer Node.js than some systems ship (Debian 12 has
# 18): then the npm registry's node package brings the oldest major release
# that meets the floor, into npm's global prefix (/usr/local/bin), which
# comes first on PATH.
if ! node scripts/node-floor.mjs --check 2>/dev/null; then
  floor=$(node scripts/node-floor.mjs)
  echo "setup: Node.js $(node --version) is older than $floor; installing node@${floor%%.*} from the npm registry"
  "${sudo_cmd[@]}" npm install --global --no-audit --no-fund "node@${floor%%.*}"
  hash -r
  node scripts/node-floor.mjs --check || {
    echo "setup: the node first on PATH ($(command -v node)) is still too old; put $(npm prefix --global)/bin first" >&2
    exit 1
  }
fi

# npm ci only when the lock file changed since the last install
stamp=node_modules/.orvalix-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
