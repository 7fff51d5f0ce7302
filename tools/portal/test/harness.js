'use strict';
// Starts the stand-in for a test file and talks to it the way the product does:
// TLS to 127.0.0.1 with the service's name as Host and as the verified name.

const { execFileSync } = require('child_process');
const fs = require('fs');
const https = require('https');
const os = require('os');
const path = require('path');
const { start } = require('../lib/server');
const { generate } = require('../lib/fixture');

const NAMES = ['*.morva.test', 'morva.test', 'zelo.test'];
let certs = null;

function certificates() {
  if (!certs) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'portal-test-'));
    execFileSync(path.join(__dirname, '..', '..', 'tls', 'make-certs.sh'), [dir, ...NAMES]);
    certs = {
      ca: fs.readFileSync(path.join(dir, 'ca.crt')),
      cert: fs.readFileSync(path.join(dir, 'server.crt')),
      key: fs.readFileSync(path.join(dir, 'server.key')),
    };
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return certs;
}

async function startPortal(fixture = generate()) {
  const { cert, key } = certificates();
  return start({ fixture, cert, key });
}

// One request; resolves with { status, headers, text, json } or rejects with the socket error.
function request(portal, { host, method = 'GET', path: target = '/', headers = {}, body, agent = false }) {
  const payload = body === undefined ? null
    : Buffer.from(typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body));
  return new Promise((resolve, reject) => {
    const req = https.request({
      host: '127.0.0.1',
      port: portal.port,
      servername: host,
      ca: certificates().ca,
      checkServerIdentity: (_, cert) => require('tls').checkServerIdentity(host, cert),
      method,
      path: target,
      agent,
      headers: { Host: host, ...(payload ? { 'Content-Length': payload.length } : {}), ...headers },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try { json = JSON.parse(text); } catch { json = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
      res.on('error', reject);
    });
    req.on('error', reject);
    if (payload) req.write(payload);
    req.end();
  });
}

function admin(portal, method, target, body) {
  return request(portal, { host: 'admin.morva.test', method, path: `/__portal${target}`, body });
}

const ACME = 'acme.morva.test';
const NORTHWIND = 'northwind-msp.morva.test';

// Signs in the fixture's Morva technician; resolves with the headers the console sends.
async function morvaSession(portal, host = ACME) {
  const reply = await request(portal, {
    host, method: 'POST', path: '/api/rest/v1/auth/authenticate',
    headers: { 'Content-type': 'application/json', 'X-AUTH-TYPE': '1' },
    body: { username: 'tech', password: 'secret', rememberMe: false },
  });
  if (reply.json?.status !== 200) throw new Error(`sign-in failed: ${reply.text}`);
  return { 'X-AUTH-TOKEN': reply.json.sessionId, 'X-AUTH-TYPE': '1', 'Content-type': 'application/json' };
}

function api(portal, authHeaders, method, target, body, host = ACME) {
  return request(portal, { host, method, path: `/api/rest/v1${target}`, headers: authHeaders, body });
}

module.exports = { certificates, startPortal, request, admin, morvaSession, api, ACME, NORTHWIND };
