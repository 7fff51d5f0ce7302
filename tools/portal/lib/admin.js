'use strict';
// Test control under a path prefix no product request uses: request log, failure
// rules, what the collectors received, links handed out, sessions, fixture.

const { sendJson, parseJson, isObject } = require('./http');
const { parseRule } = require('./faults');
const { generate } = require('./fixture');

const PREFIX = '/__portal';

function handle(state, ctx) {
  const { req, res, url } = ctx;
  const route = `${req.method} ${url.pathname.slice(PREFIX.length)}`;
  const body = parseJson(ctx.raw);
  try {
    switch (route) {
    case 'GET /requests': {
      const host = url.searchParams.get('host');
      const path = url.searchParams.get('path');
      return sendJson(res, 200, state.requestLog.filter((r) => (!host || r.host === host) && (!path || r.path === path)));
    }
    case 'DELETE /requests':
      state.requestLog = [];
      return sendJson(res, 200, {});
    case 'GET /received': {
      const collector = url.searchParams.get('collector');
      return sendJson(res, 200, state.received.filter((r) => !collector || r.collector === collector));
    }
    case 'GET /links':
      return sendJson(res, 200, state.links);
    case 'GET /faults':
      return sendJson(res, 200, state.faults);
    case 'POST /faults':
      state.faults.push(parseRule(body));
      return sendJson(res, 200, { count: state.faults.length });
    case 'DELETE /faults':
      state.faults = [];
      return sendJson(res, 200, {});
    case 'POST /reset':
      state.reset();
      return sendJson(res, 200, {});
    case 'PUT /fixture':
      state.load(body);
      return sendJson(res, 200, { devices: state.fixture.devices.length });
    case 'PUT /world':
      state.change(body);
      return sendJson(res, 200, { devices: state.fixture.devices.length });
    case 'POST /fixture/generate':
      state.load(generate({ morvaDomain: state.fixture.morvaDomain, zeloDomain: state.fixture.zeloDomain, ...(isObject(body) ? body : {}) }));
      return sendJson(res, 200, { devices: state.fixture.devices.length });
    case 'GET /fixture':
      return sendJson(res, 200, state.fixture);
    case 'POST /sessions/expire':
      state.expireSessions();
      return sendJson(res, 200, {});
    case 'POST /otp-keys/expire':
      state.expireOtpKeys();
      return sendJson(res, 200, {});
    case 'PATCH /settings':
      return patchSettings(state, body, res);
    default:
      if (req.method === 'PATCH' && url.pathname.startsWith(`${PREFIX}/devices/`))
        return patchDevice(state, decodeURIComponent(url.pathname.slice(PREFIX.length + '/devices/'.length)), body, res);
      return sendJson(res, 404, { error: `no admin route ${route}` });
    }
  } catch (err) {
    return sendJson(res, 400, { error: err.message });
  }
}

// Per-device stand-in fields a test may change: the takeover status and the device JSON.
function patchDevice(state, token, body, res) {
  const device = state.devicesByToken.get(token);
  if (!device) return sendJson(res, 404, { error: `no device ${token}` });
  if (!isObject(body)) throw new Error('body must be a JSON object');
  if (body.takeoverStatus !== undefined) {
    if (!Number.isInteger(body.takeoverStatus)) throw new Error('takeoverStatus must be an integer');
    device.takeoverStatus = body.takeoverStatus;
  }
  if (isObject(body.portal)) {
    Object.assign(device.portal, body.portal, { id: device.portal.id, mdm_token: token });
    state.deviceChanged(device);
  }
  return sendJson(res, 200, device);
}

const SETTINGS = {
  versionFile: (v) => typeof v === 'string',
  pluginUpdate: (v) => typeof v === 'boolean',
  turnParams: (v) => typeof v === 'string',
  linkVersion: (v) => typeof v === 'string',
  sessionTtlSeconds: (v) => Number.isInteger(v) && v >= 0,
  otpKeyTtlSeconds: (v) => Number.isInteger(v) && v >= 0,
};

function patchSettings(state, body, res) {
  if (!isObject(body)) throw new Error('body must be a JSON object');
  for (const [key, value] of Object.entries(body)) {
    if (!SETTINGS[key]) throw new Error(`unknown setting ${key}`);
    if (!SETTINGS[key](value)) throw new Error(`bad value for ${key}`);
  }
  Object.assign(state.fixture, body);
  return sendJson(res, 200, {});
}

module.exports = { PREFIX, handle };
