'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startPortal, request, admin, morvaSession, api, ACME, NORTHWIND } = require('./harness');
const { generate } = require('../lib/fixture');

const ZELO = 'zelo.test';

function zeloSignIn(portal, email, password = 'secret') {
  return request(portal, {
    host: ZELO, method: 'POST', path: '/app/sso/api/auth',
    headers: { 'Content-type': 'application/json', 'X-Requested-With': 'XMLHttpRequest' },
    body: { email, password, nameSpace: Buffer.from(email + ZELO).toString('base64') },
  });
}

function verify(portal, otpKey, otp) {
  return request(portal, { host: ZELO, method: 'POST', path: '/app/sso/api/verify-otp', body: { otpKey, otp } });
}

function tokenCheck(portal, host, token, type) {
  return request(portal, { host, path: `/api/rest/v1/auth/info?token=${token}`, headers: { 'X-AUTH-TYPE': String(type) } });
}

const tree = (portal, headers, host = ACME) => api(portal, headers, 'POST', '/structure/device-company-groups-tree', {}, host);

test('Morva sign-in answers with its own status and a session', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  const cases = [
    { name: 'right password', body: { username: 'tech', password: 'secret', rememberMe: true }, status: 200 },
    { name: 'wrong password', body: { username: 'tech', password: 'nope', rememberMe: true }, status: 403 },
    { name: 'unknown login', body: { username: 'nobody', password: 'secret' }, status: 403 },
    { name: 'missing password', body: { username: 'tech' }, status: 400 },
    { name: 'password not a text', body: { username: 'tech', password: 7 }, status: 400 },
    { name: 'body not JSON', body: 'username=tech', status: 400 },
  ];
  for (const c of cases) {
    const reply = await request(portal, { host: ACME, method: 'POST', path: '/api/rest/v1/auth/authenticate', body: c.body });
    assert.equal(reply.status, 200, c.name);
    assert.equal(reply.headers['content-type'], 'application/json', c.name);
    assert.equal(reply.json.status, c.status, c.name);
    if (c.status === 200) {
      assert.match(reply.json.sessionId, /^[0-9a-f]{36}$/);
      assert.equal(reply.json.userId, 7001);
    } else {
      assert.equal(typeof reply.json.errors, 'object', c.name);
    }
  }
  const otherPortal = await request(portal, {
    host: 'globex.morva.test', method: 'POST', path: '/api/rest/v1/auth/authenticate', body: { username: 'tech', password: 'secret' },
  });
  assert.equal(otherPortal.json.status, 403, 'the account belongs to the acme portal');
});

test('sessions: 401 for a missing, wrong, expired or misplaced token', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  const auth = await morvaSession(portal);
  const ok = await tree(portal, auth);
  assert.equal(ok.status, 200);
  assert.equal(ok.headers['content-type'], 'application/json');

  const cases = [
    { name: 'no token', headers: { 'X-AUTH-TYPE': '1' } },
    { name: 'unknown token', headers: { ...auth, 'X-AUTH-TOKEN': 'f'.repeat(36) } },
    { name: 'Zelo type for a Morva token', headers: { ...auth, 'X-AUTH-TYPE': '2' } },
    { name: 'no type', headers: { 'X-AUTH-TOKEN': auth['X-AUTH-TOKEN'] } },
    { name: 'another company portal', headers: auth, host: 'globex.morva.test' },
  ];
  for (const c of cases) {
    const reply = await tree(portal, c.headers, c.host);
    assert.equal(reply.status, 401, c.name);
  }

  assert.equal((await tokenCheck(portal, ACME, auth['X-AUTH-TOKEN'], 1)).json.userId, 7001);
  await admin(portal, 'POST', '/sessions/expire');
  assert.equal((await tree(portal, auth)).status, 401, 'expired');
  const check = await tokenCheck(portal, ACME, auth['X-AUTH-TOKEN'], 1);
  assert.equal(check.status, 401);
  assert.equal(typeof check.json.error, 'string');
});

test('Zelo sign-in without a one-time code', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  const cases = [
    { name: 'MSP account', email: 'tech@northwind.example.test', portal: NORTHWIND, enterprise: false },
    { name: 'enterprise account', email: 'admin@acme.example.test', portal: ACME, enterprise: true },
  ];
  for (const c of cases) {
    const reply = await zeloSignIn(portal, c.email);
    assert.equal(reply.headers['content-type'], 'application/json');
    assert.equal(reply.json.code, 'SUCCESS_AUTHENTICATION', c.name);
    const { token, sessionData } = reply.json.data;
    assert.equal(sessionData.email, c.email);
    assert.equal(sessionData.mspTypes.includes('zelo-enterprise'), c.enterprise);
    const headers = { 'X-AUTH-TOKEN': token, 'X-AUTH-TYPE': '2' };
    assert.equal((await tree(portal, headers, c.portal)).status, 200, `${c.name}: its company portal`);
    assert.equal((await tokenCheck(portal, c.portal, token, 2)).status, 200);
    assert.equal((await tokenCheck(portal, c.portal, token, 1)).status, 401, 'a Zelo token checked as a Morva one');
  }
});

test('Zelo refusals', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  const post = (body) => request(portal, { host: ZELO, method: 'POST', path: '/app/sso/api/auth', body });
  const cases = [
    { name: 'unknown user', body: { email: 'x@y.test', password: 'secret', nameSpace: 'eA==' }, code: 'ERR_USER_NOT_FOUND' },
    { name: 'wrong password', body: { email: 'tech@northwind.example.test', password: 'x', nameSpace: 'eA==' }, code: 'ERR' },
    { name: 'missing name space', body: { email: 'tech@northwind.example.test', password: 'secret' }, code: 'ERR_MISSING_PARAM' },
    { name: 'password a number', body: { email: 'tech@northwind.example.test', password: 1, nameSpace: 'eA==' }, code: 'ERR_INVALID_TYPE' },
    { name: 'not JSON', body: '{', code: 'ERR_INVALID_TYPE' },
  ];
  for (const c of cases) assert.equal((await post(c.body)).json.code, c.code, c.name);
});

test('one-time code required', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  const email = 'otp@northwind.example.test';
  const first = await zeloSignIn(portal, email);
  assert.equal(first.json.code, 'OTP_REQUIRED');
  const { otpKey } = first.json.data;
  assert.equal((await verify(portal, otpKey, '000000')).json.code, 'ERR_OTP_INVALID');
  assert.equal((await verify(portal, 'unknown', '246810')).json.code, 'ERR_OTP_KEY_INVALID');
  assert.equal((await verify(portal, otpKey, undefined)).json.code, 'ERR_MISSING_PARAM');
  assert.equal((await verify(portal, otpKey, 246810)).json.code, 'ERR_INVALID_TYPE');
  const done = await verify(portal, otpKey, '246810');
  assert.equal(done.json.code, 'SUCCESS_AUTHENTICATION', 'a wrong code leaves the key usable');
  assert.equal(done.json.data.sessionData.email, email);
  assert.equal((await verify(portal, otpKey, '246810')).json.code, 'ERR_OTP_KEY_INVALID', 'a key is used once');

  const second = await zeloSignIn(portal, email);
  await admin(portal, 'POST', '/otp-keys/expire');
  assert.equal((await verify(portal, second.json.data.otpKey, '246810')).json.code, 'ERR_OTP_KEY_INVALID', 'expired key');
});

test('configuration required until the set-up page is visited', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  const email = 'setup@northwind.example.test';
  assert.equal((await zeloSignIn(portal, email)).json.code, 'OTP_CONF_REQUIRED');
  assert.equal((await zeloSignIn(portal, email)).json.code, 'OTP_CONF_REQUIRED', 'still unconfigured');
  const page = await request(portal, { host: ZELO, path: '/app/two-factor-auth-conf' });
  assert.equal(page.status, 200);
  assert.match(page.headers['content-type'], /^text\/html/);
  const after = await zeloSignIn(portal, email);
  assert.equal(after.json.code, 'OTP_REQUIRED');
  assert.equal((await verify(portal, after.json.data.otpKey, '135790')).json.code, 'SUCCESS_AUTHENTICATION');
});

test('browser pages are plain HTML', async (t) => {
  const portal = await startPortal(generate());
  t.after(() => portal.close());
  for (const [host, path] of [[ZELO, '/app/login'], [ZELO, '/app/password-reset-request'], [ACME, '/']]) {
    const reply = await request(portal, { host, path });
    assert.equal(reply.status, 200, path);
    assert.equal(reply.headers['content-type'], 'text/html; charset=utf-8', path);
    assert.match(reply.text, /^<!DOCTYPE html>/);
  }
});
