'use strict';
// The telemetry collectors, the plug-in log endpoint and the download server,
// each on its own host label in front of the Morva domain.

const { send, sendJson, sendHtml } = require('./http');

const INSTALLER = /^\/download\/TarvexRemoteControl(_[a-z0-9]+)?\.exe$/;

function record(state, collector, ctx) {
  state.receive(collector, {
    method: ctx.req.method,
    path: ctx.url.pathname,
    headers: ctx.req.headers,
    body: ctx.json === undefined ? ctx.raw.toString('utf8') : ctx.json,
  });
}

function isBatch(ctx) {
  return Array.isArray(ctx.json);
}

// Audit records: PUT or POST of a JSON array on "/v1/add".
function audit(state, ctx) {
  const { req, res, url } = ctx;
  if (url.pathname !== '/v1/add' || (req.method !== 'PUT' && req.method !== 'POST')) return sendJson(res, 404, { error: 'Not found' });
  if (!isBatch(ctx)) return sendJson(res, 400, { error: 'body must be a JSON array' });
  record(state, 'audit', ctx);
  sendJson(res, 200, { status: 'ok', accepted: ctx.json.length });
}

// "/rd/log" takes both RMM batches (arrays) and the viewer's statistics (one
// object); both carry the key in "rd-api-key".
function pluginLog(state, ctx) {
  const { req, res, url } = ctx;
  if (url.pathname !== '/rd/log' || (req.method !== 'PUT' && req.method !== 'POST')) return sendJson(res, 404, { error: 'Not found' });
  if (req.headers['rd-api-key'] !== state.fixture.rmmToken) return sendJson(res, 401, { error: 'Invalid rd-api-key' });
  if (ctx.json === undefined || ctx.json === null || typeof ctx.json !== 'object') return sendJson(res, 400, { error: 'body must be JSON' });
  record(state, isBatch(ctx) ? 'rmm' : 'plugin', ctx);
  sendJson(res, 200, { update: !!state.fixture.pluginUpdate });
}

function sentrel(state, ctx) {
  const { req, res, url } = ctx;
  if (url.pathname !== '/eventlogcollector/insert' || (req.method !== 'PUT' && req.method !== 'POST'))
    return sendJson(res, 404, { error: 'Not found' });
  if (req.headers.tokenparam !== state.fixture.sentrelToken) return sendJson(res, 401, { error: 'Invalid tokenParam' });
  if (!isBatch(ctx)) return sendJson(res, 400, { error: 'body must be a JSON array' });
  record(state, 'sentrel', ctx);
  sendJson(res, 200, { status: 'ok', accepted: ctx.json.length });
}

function download(state, ctx) {
  const { req, res, url } = ctx;
  if (req.method !== 'GET') return sendJson(res, 405, { error: 'Method not allowed' });
  if (url.pathname === '/download/qel_windows_version') return send(res, 200, state.fixture.versionFile, 'text/plain');
  if (INSTALLER.test(url.pathname)) return send(res, 200, Buffer.from(`installer ${url.pathname}\n`), 'application/octet-stream');
  if (url.pathname === '/') return sendHtml(res, 200, 'Downloads', 'Installers of the controller.');
  sendJson(res, 404, { error: 'Not found' });
}

const BY_LABEL = { audit, rdlog: pluginLog, collector: sentrel, download };

module.exports = { BY_LABEL };
