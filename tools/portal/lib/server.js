'use strict';
// The HTTPS server: reads each request whole, logs it, applies failure rules
// and hands it to the service its Host header names.

const https = require('https');
const { State } = require('./state');
const { readBody, send, sendJson, parseJson, isObject, BodyTooLarge, BODY_LIMIT } = require('./http');
const faults = require('./faults');
const admin = require('./admin');
const morva = require('./morva');
const zelo = require('./zelo');
const { BY_LABEL } = require('./collectors');

const ADMIN_BODY_LIMIT = 256 * 1024 * 1024;

function hostName(hostHeader) {
  const host = String(hostHeader || '').toLowerCase();
  return host.startsWith('[') ? host : host.replace(/:\d+$/, '');
}

function serve(state, ctx) {
  const host = hostName(ctx.req.headers.host);
  const { morvaDomain, zeloDomain } = state.fixture;
  if (host === zeloDomain) return zelo.handle(state, ctx);
  if (host.endsWith(`.${morvaDomain}`)) {
    const label = host.slice(0, -morvaDomain.length - 1);
    if (BY_LABEL[label]) return BY_LABEL[label](state, ctx);
    if (!label.includes('.')) return morva.handle(state, label, ctx);
  }
  sendJson(ctx.res, 421, { error: `no service for host ${host}` });
}

function misbehave(rule, ctx, answer) {
  const { req, res } = ctx;
  switch (rule.kind) {
  case 'hang':
    return; // the connection stays open until the client gives up or the server closes
  case 'reset':
    return req.socket.destroy();
  case 'delay':
    return setTimeout(answer, rule.delayMs);
  case 'empty':
    return send(res, rule.status, '', rule.contentType ?? 'application/json');
  case 'nonJson':
    return send(res, rule.status, rule.body ?? '<html>not json</html>', rule.contentType ?? 'application/json');
  case 'patch': {
    // The normal answer is held back until its body is known, then sent with the
    // rule's members put in.
    const writeHead = res.writeHead.bind(res);
    const end = res.end.bind(res);
    let head = { status: 200, headers: {} };
    res.writeHead = (status, headers) => { head = { status, headers: headers ?? {} }; return res; };
    res.end = (payload) => {
      let body = Buffer.from(payload ?? '');
      const value = parseJson(body);
      if (isObject(value)) {
        for (const [name, member] of Object.entries(rule.json)) {
          if (member === null) delete value[name];
          else value[name] = member;
        }
        body = Buffer.from(JSON.stringify(value), 'utf8');
      }
      writeHead(head.status, { ...head.headers, 'Content-Length': body.length });
      return end(body);
    };
    return answer();
  }
  case 'pageSize':
    // A portal that ignores the page size it is asked for.
    ctx.pageSize = rule.pageSize;
    return answer();
  case 'contentType': {
    const writeHead = res.writeHead.bind(res);
    res.writeHead = (status, headers) => writeHead(status, { ...headers, 'Content-Type': rule.contentType ?? 'text/plain' });
    return setTimeout(answer, rule.delayMs);
  }
  default: // 'status'
    return setTimeout(() => send(res, rule.status, rule.body ?? JSON.stringify({ error: `injected ${rule.status}` }),
      rule.contentType ?? 'application/json'), rule.delayMs);
  }
}

async function onRequest(state, req, res) {
  const url = new URL(req.url, 'https://portal.invalid');
  const isAdmin = url.pathname === admin.PREFIX || url.pathname.startsWith(`${admin.PREFIX}/`);
  let raw;
  try {
    raw = await readBody(req, isAdmin ? ADMIN_BODY_LIMIT : BODY_LIMIT);
  } catch (err) {
    if (err instanceof BodyTooLarge) {
      res.setHeader('Connection', 'close');
      return sendJson(res, 413, { error: err.message });
    }
    return req.socket.destroy();
  }
  const ctx = { req, res, url, raw, json: parseJson(raw) };
  if (isAdmin) return admin.handle(state, ctx);

  state.logRequest({
    time: new Date().toISOString(),
    method: req.method,
    host: req.headers.host ?? '',
    path: url.pathname,
    query: url.search,
    headers: req.headers,
    body: raw.toString('utf8'),
  });
  const rule = faults.take(state.faults, hostName(req.headers.host), req.method, url.pathname, ctx.json);
  const answer = () => serve(state, ctx);
  if (rule) return misbehave(rule, ctx, answer);
  answer();
}

// Starts the stand-in on 127.0.0.1; resolves with { server, state, port, close() }.
function start({ fixture, key, cert, port = 0, host = '127.0.0.1' }) {
  const state = new State(fixture);
  const server = https.createServer({ key, cert }, (req, res) => {
    onRequest(state, req, res).catch((err) => {
      console.error(`portal: ${req.method} ${req.url}: ${err.stack}`);
      if (!res.headersSent) sendJson(res, 500, { error: 'internal error' });
      else res.destroy();
    });
  });
  server.on('tlsClientError', () => {}); // a client that refuses our certificate is expected in tests
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve({
        server,
        state,
        port: server.address().port,
        close: () => new Promise((done) => { server.close(() => done()); server.closeAllConnections(); }),
      });
    });
  });
}

module.exports = { start, hostName };
