// The tests' object store: @20minutes/s3rver (which checks header SigV4 and
// answers a wrong secret with 403 SignatureDoesNotMatch) behind a loopback
// wrapper that closes its gaps and injects faults.
//   node server.mjs STATE_DIR ACCESS_KEY SECRET_KEY BUCKET...
// Objects live in STATE_DIR/store, request bodies are spooled to
// STATE_DIR/spool. Listens on a free port of 127.0.0.1 and writes
// {"port": N, "pid": P} as its first line; stop it by that process id.
//
// The wrapper refuses unsigned requests (403 AccessDenied), and checks a
// request body against its x-amz-content-sha256 before s3rver sees it (400
// XAmzContentSHA256Mismatch), neither of which s3rver does. Bodies are
// spooled to a file, never held in memory.
//
// Control, under "/__peer/" (never forwarded):
//   POST /__peer/fault {method, pathPrefix, status, body?, times?}
//        → the next `times` (1) matching requests get this answer instead
//   POST /__peer/reset → forgets faults
//   GET  /__peer/log   → method and path of every forwarded request
import { createHash, randomUUID } from 'node:crypto';
import { createReadStream, createWriteStream, mkdirSync, rmSync, statSync } from 'node:fs';
import { createServer, request as httpRequest } from 'node:http';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pipeline } from 'node:stream/promises';

const require = createRequire(import.meta.url);
const S3rver = require('@20minutes/s3rver');
const AWSAccount = require('@20minutes/s3rver/lib/models/account');

const [dir, accessKey, secretKey, ...buckets] = process.argv.slice(2);
if (!dir || !accessKey || !secretKey) {
  console.error('usage: server.mjs STATE_DIR ACCESS_KEY SECRET_KEY BUCKET...');
  process.exit(2);
}
const store = join(dir, 'store');
const spool = join(dir, 'spool');
mkdirSync(store, { recursive: true });
mkdirSync(spool, { recursive: true });

// Only the test's key pair: the package's built-in one is removed.
AWSAccount.DUMMY_ACCOUNT.revokeAccessKey?.('S3RVER');
AWSAccount.registry.delete('S3RVER');
AWSAccount.DUMMY_ACCOUNT.createKeyPair(accessKey, secretKey);

const s3 = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  directory: store,
  configureBuckets: buckets.map((name) => ({ name })),
});
const inner = await s3.run();

let faults = [];
const log = [];

const xmlError = (code, message) =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${message}</Message></Error>`;

function answer(res, status, body, type = 'application/xml') {
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

function control(req, res, path) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    if (path === '/__peer/fault') {
      const f = JSON.parse(Buffer.concat(chunks).toString() || '{}');
      faults.push({ times: 1, body: '', ...f });
      return answer(res, 200, '{}', 'application/json');
    }
    if (path === '/__peer/reset') {
      faults = [];
      return answer(res, 200, '{}', 'application/json');
    }
    if (path === '/__peer/log') return answer(res, 200, JSON.stringify(log), 'application/json');
    answer(res, 404, '{}', 'application/json');
  });
}

function forward(req, res, bodyFile, length) {
  const headers = { ...req.headers };
  if (bodyFile) headers['content-length'] = String(length);
  const out = httpRequest(
    { host: '127.0.0.1', port: inner.port, method: req.method, path: req.url, headers },
    (upstream) => {
      res.writeHead(upstream.statusCode ?? 502, upstream.statusMessage, upstream.headers);
      upstream.pipe(res);
    },
  );
  out.on('error', (e) => answer(res, 502, xmlError('PeerError', String(e))));
  if (bodyFile) {
    const stream = createReadStream(bodyFile);
    stream.pipe(out);
    out.on('close', () => rmSync(bodyFile, { force: true }));
  } else {
    out.end();
  }
}

const wrapper = createServer(async (req, res) => {
  const path = (req.url ?? '/').split('?')[0];
  if (path.startsWith('/__peer/')) return control(req, res, path);

  const fault = faults.find((f) => f.method === req.method && path.startsWith(f.pathPrefix) && f.times > 0);
  if (fault) {
    fault.times -= 1;
    req.resume();
    return req.on('end', () => answer(res, fault.status, fault.body, 'text/plain'));
  }
  const authorization = req.headers.authorization ?? '';
  if (!authorization.startsWith('AWS4-HMAC-SHA256 ')) {
    req.resume();
    return answer(res, 403, xmlError('AccessDenied', 'Unsigned requests are refused'));
  }
  const claimed = String(req.headers['x-amz-content-sha256'] ?? '');
  const digest = createHash('sha256');
  const file = join(spool, randomUUID());
  req.on('data', (c) => digest.update(c));
  try {
    await pipeline(req, createWriteStream(file));
  } catch (e) {
    rmSync(file, { force: true });
    return answer(res, 400, xmlError('IncompleteBody', String(e)));
  }
  const got = digest.digest('hex');
  const length = statSync(file).size;
  if (claimed !== got) {
    rmSync(file, { force: true });
    return answer(res, 400, xmlError('XAmzContentSHA256Mismatch', 'The provided x-amz-content-sha256 header does not match what was computed.'));
  }
  log.push({ method: req.method, url: req.url });
  if (length === 0) {
    rmSync(file, { force: true });
    return forward(req, res, null, 0);
  }
  forward(req, res, file, length);
});

wrapper.listen(0, '127.0.0.1', () => {
  console.log(JSON.stringify({ port: wrapper.address().port, pid: process.pid }));
});

const stop = () => {
  wrapper.close();
  void s3.close().finally(() => process.exit(0));
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
