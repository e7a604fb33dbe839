// The oldest Node.js that every package of the lock file accepts, by the
// `engines.node` ranges npm records there. scripts/setup.sh brings a newer
// Node when the system's is older, and the build refuses an older one, so a
// dependency that raises the floor is noticed at install time, not as a
// broken page build.
//   node scripts/node-floor.mjs [LOCK]           prints the floor, e.g. 20.19.0
//   node scripts/node-floor.mjs --check [LOCK]   exits 1 when this Node is older
// Runs on old Node releases too: it is what decides that they are too old.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const VERSION = /^v?(\d+)(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?/;

function parse(text) {
  const m = VERSION.exec(text);
  if (!m) return null;
  const part = (p) => (p === undefined || /[xX*]/.test(p) ? null : Number(p));
  return { major: Number(m[1]), minor: part(m[2]), patch: part(m[3]) };
}

export function compare(a, b) {
  return a[0] - b[0] || a[1] - b[1] || a[2] - b[2];
}

// The lowest version one comparator set (no "||") lets through.
function setFloor(set) {
  let floor = [0, 0, 0];
  const raise = (v) => {
    if (compare(v, floor) > 0) floor = v;
  };
  const hyphen = /^\s*(\S+)\s+-\s+\S+\s*$/.exec(set);
  const comparators = hyphen ? [hyphen[1]] : set.trim().split(/\s+/).filter(Boolean);
  for (let i = 0; i < comparators.length; i++) {
    let c = comparators[i];
    // ">= 20" is written with a space now and then.
    if (/^(>=|>|<=|<|=|\^|~)$/.test(c) && i + 1 < comparators.length) c += comparators[++i];
    const m = /^(>=|>|<=|<|=|\^|~)?(.*)$/.exec(c);
    const op = m[1] ?? '';
    if (op === '<' || op === '<=') continue; // an upper bound raises no floor
    const v = parse(m[2]);
    if (!v) continue; // "*", "x", ""
    const at = [v.major, v.minor ?? 0, v.patch ?? 0];
    if (op === '>') {
      // Past the named version: past its last part that was given.
      if (v.minor === null) raise([v.major + 1, 0, 0]);
      else if (v.patch === null) raise([v.major, v.minor + 1, 0]);
      else raise([v.major, v.minor, v.patch + 1]);
    } else {
      raise(at);
    }
  }
  return floor;
}

/** The lowest version a range admits, as [major, minor, patch]. */
export function rangeFloor(range) {
  const sets = String(range).split('||');
  return sets.map(setFloor).reduce((low, f) => (compare(f, low) < 0 ? f : low));
}

// Packages whose `engines.node` asks for more than they use. Each one is a
// test peer started only by a suite, so a release that really needs a newer
// Node fails that suite at once. The object-storage peer declares Node 24 and
// runs on 20.
export const OVERSTATED_ENGINES = new Set(['node_modules/@20minutes/s3rver']);

/** The highest of the floors of every package in a parsed package-lock.json. */
export function lockFloor(lock) {
  let floor = [0, 0, 0];
  let from = null;
  for (const [name, entry] of Object.entries(lock.packages ?? {})) {
    if (OVERSTATED_ENGINES.has(name)) continue;
    const range = entry && entry.engines && typeof entry.engines === 'object' ? entry.engines.node : undefined;
    if (typeof range !== 'string') continue;
    const f = rangeFloor(range);
    if (compare(f, floor) > 0) {
      floor = f;
      from = name || lock.name;
    }
  }
  return { floor, from };
}

export const show = (v) => v.join('.');

function main(argv) {
  const check = argv[0] === '--check';
  const file = (check ? argv[1] : argv[0]) ?? new URL('../package-lock.json', import.meta.url);
  const { floor, from } = lockFloor(JSON.parse(readFileSync(file, 'utf8')));
  if (!check) {
    console.log(show(floor));
    return 0;
  }
  const running = parse(process.versions.node);
  const have = [running.major, running.minor ?? 0, running.patch ?? 0];
  if (compare(have, floor) >= 0) return 0;
  console.error(
    `Node.js ${process.versions.node} (${process.execPath}) is older than ${show(floor)}, ` +
      `which ${from} needs; scripts/setup.sh installs a newer one`,
  );
  return 1;
}

if (process.argv[1] && pathToFileURL(process.argv[1]).href === import.meta.url) {
  process.exitCode = main(process.argv.slice(2));
}
