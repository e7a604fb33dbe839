// A loopback fake of the five AI back ends, for page tests. It listens on a
// free port of 127.0.0.1 and writes {"port": N} as its first line of output.
//
// Routes are told apart by the first path segment: "/claude", "/openai",
// "/copilot" and "/gemini" stand for the outside services (the test host maps
// their real origins onto these prefixes), and every other path is the local
// model server, which the tests address directly. Each request is recorded
// with its method, its path below the prefix, its headers and its JSON body.
//
// Control, under "/__fake/" (never recorded):
//   GET  /__fake/requests        → the recorded requests, oldest first
//   POST /__fake/reset           → forgets requests and scripts
//   POST /__fake/script {route, status?, body?, delayMs?}
//                                → queues one reply for the route; a route
//                                  without a queued reply answers success
import { createServer } from 'node:http';

const SERVICES = ['claude', 'openai', 'copilot', 'gemini'];

let requests = [];
let scripts = new Map();
const held = new Set();

function successBody(route, text) {
  if (route === 'claude') return { id: 'msg_fake', type: 'message', role: 'assistant', content: [{ type: 'text', text }] };
  if (route === 'gemini') return { candidates: [{ content: { role: 'model', parts: [{ text }] } }] };
  return { id: 'chatcmpl-fake', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content: text } }] };
}

function routeOf(path) {
  const first = path.split('/')[1] ?? '';
  if (SERVICES.includes(first)) return { route: first, path: path.slice(first.length + 1) || '/' };
  return { route: 'ollama', path };
}

function send(res, status, body) {
  if (res.destroyed) return;
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(text);
}

function control(path, body, res) {
  if (path === '/__fake/requests') return send(res, 200, requests);
  if (path === '/__fake/reset') {
    requests = [];
    scripts = new Map();
    return send(res, 200, {});
  }
  if (path === '/__fake/script') {
    const script = JSON.parse(body.toString('utf8'));
    const queue = scripts.get(script.route) ?? [];
    queue.push(script);
    scripts.set(script.route, queue);
    return send(res, 200, {});
  }
  send(res, 404, { error: 'unknown control path' });
}

const server = createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const raw = Buffer.concat(chunks);
    const url = req.url ?? '/';
    if (url.startsWith('/__fake/')) return control(url, raw, res);
    const { route, path } = routeOf(url);
    let json = null;
    try {
      json = raw.length > 0 ? JSON.parse(raw.toString('utf8')) : null;
    } catch {
      json = null;
    }
    requests.push({ route, method: req.method, path, headers: req.headers, body: json, rawBody: raw.toString('utf8') });
    const script = scripts.get(route)?.shift();
    const status = script?.status ?? 200;
    const body = script?.body ?? successBody(route, `answer from ${route}`);
    const reply = () => send(res, status, body);
    if (script?.delayMs) {
      held.add(res);
      const timer = setTimeout(() => {
        held.delete(res);
        reply();
      }, script.delayMs);
      res.on('close', () => {
        clearTimeout(timer);
        held.delete(res);
      });
    } else {
      reply();
    }
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});

function stop() {
  for (const res of held) res.destroy();
  server.closeAllConnections();
  server.close(() => process.exit(0));
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
// The test that started the fake went away without stopping it.
process.stdin.on('end', stop);
process.stdin.resume();
