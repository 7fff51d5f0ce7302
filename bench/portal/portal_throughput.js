#!/usr/bin/env node
'use strict';
// How many 3000-device pages per second the portal stand-in serves, beside a
// bare HTTPS echo server measured the same way in the same run, once with the
// small echo and once answering as many bytes as a page holds. Each server
// runs in its own process; this one is the client (keep-alive, CONCURRENCY
// requests in flight, for SECONDS each).
//   portal_throughput.js [--seconds N] [--concurrency N]

const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const https = require('https');
const os = require('os');
const path = require('path');
const { parseArgs } = require('../../tools/portal/args');

const portalDir = path.join(__dirname, '..', '..', 'tools', 'portal');
const args = parseArgs(process.argv.slice(2), { seconds: 'int', concurrency: 'int' });
const seconds = args.seconds ?? 5;
const concurrency = args.concurrency ?? 4;

function startServer(script, scriptArgs) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [script, ...scriptArgs], { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.on('data', (data) => {
      output += data;
      const match = /listening on 127\.0\.0\.1:(\d+)/.exec(output);
      if (match) resolve({ child, port: Number(match[1]) });
    });
    child.on('exit', (code) => reject(new Error(`${script} exited with ${code}`)));
  });
}

function post(agent, ca, port, host, target, headers, body) {
  return new Promise((resolve, reject) => {
    const req = https.request({
      host: '127.0.0.1', port, servername: host, ca, agent, method: 'POST', path: target,
      checkServerIdentity: (_, cert) => require('tls').checkServerIdentity(host, cert),
      headers: { Host: host, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), ...headers },
    }, (res) => {
      let size = 0;
      res.on('data', (c) => { size += c.length; });
      res.on('end', () => (res.statusCode === 200 ? resolve(size) : reject(new Error(`status ${res.statusCode}`))));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function measure(name, send) {
  const deadline = Date.now() + seconds * 1000;
  let requests = 0;
  let bytes = 0;
  const started = process.hrtime.bigint();
  await Promise.all(Array.from({ length: concurrency }, async () => {
    while (Date.now() < deadline) {
      const size = await send();
      bytes += size;
      ++requests;
    }
  }));
  const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
  const rate = requests / elapsed;
  console.log(`${name.padEnd(24)} ${rate.toFixed(1).padStart(9)} requests/s  ${(bytes / requests / 1024).toFixed(1)} KiB per answer`);
  return rate;
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'portal-bench-'));
  const children = [];
  try {
    execFileSync(path.join(__dirname, '..', '..', 'tools', 'tls', 'make-certs.sh'), [dir, '*.morva.test', 'morva.test', 'zelo.test']);
    const ca = fs.readFileSync(path.join(dir, 'ca.crt'));
    const portal = await startServer(path.join(portalDir, 'portal.js'), ['--cert-dir', dir, '--devices', '6000']);
    children.push(portal.child);
    const echo = await startServer(path.join(__dirname, 'echo-server.js'), [dir]);
    children.push(echo.child);

    const agent = new https.Agent({ keepAlive: true, maxSockets: concurrency });
    const signIn = JSON.stringify({ username: 'tech', password: 'secret', rememberMe: false });
    const session = await new Promise((resolve, reject) => {
      const req = https.request({
        host: '127.0.0.1', port: portal.port, servername: 'acme.morva.test', ca, method: 'POST',
        path: '/api/rest/v1/auth/authenticate', headers: { Host: 'acme.morva.test', 'Content-Type': 'application/json' },
      }, (res) => { let t = ''; res.on('data', (c) => { t += c; }); res.on('end', () => resolve(JSON.parse(t).sessionId)); });
      req.on('error', reject);
      req.end(signIn);
    });
    const page = JSON.stringify({ search: { attributes: { os_type: { type: 'in:enum', value: ['3', '4'] } },
      pagination: { pageSize: 3000, currentPage: 0, settings: {} }, sort: { id: 'desc' } } });
    const auth = { 'X-AUTH-TOKEN': session, 'X-AUTH-TYPE': '1' };

    console.log(`${concurrency} requests in flight, ${seconds} s each`);
    const pageSize = await post(agent, ca, portal.port, 'acme.morva.test', '/api/rest/v1/device/load-qel', auth, page);
    const echoRate = await measure('bare https echo', () => post(agent, ca, echo.port, 'acme.morva.test', '/', {}, page));
    const sizedRate = await measure('bare https, page size', () =>
      post(agent, ca, echo.port, 'acme.morva.test', '/', { 'x-answer-size': pageSize }, page));
    const portalRate = await measure('portal, 3000-device page', () =>
      post(agent, ca, portal.port, 'acme.morva.test', '/api/rest/v1/device/load-qel', auth, page));
    console.log(`portal / echo: ${(portalRate / echoRate).toFixed(3)}  portal / same-sized answer: ${(portalRate / sizedRate).toFixed(3)}`);
    agent.destroy();
  } finally {
    for (const child of children) child.kill('SIGTERM');
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(`portal_throughput: ${err.message}`);
  process.exit(1);
});
