#!/usr/bin/env node
'use strict';
// Writes seed inputs for the console's fuzz targets from what the portal
// stand-in really answers, and from the change notices the controller's tests
// send, so that the fuzzers mutate replies of the real shape (device pages,
// trees, takeover links, sign-in answers) instead of a byte or two: the script
// engine gives libFuzzer no coverage to grow such inputs from scratch.
//   node fuzz/console/portal-seeds.js
// Rewrites the "portal-*" files of corpus/<target>/; the other seeds are
// written by hand and stay.

const fs = require('fs');
const path = require('path');
const { startPortal, request, admin, morvaSession, api, ACME } = require('../../tools/portal/test/harness');

const CORPUS = path.join(__dirname, 'corpus');

// The first input byte of each target picks the status (and content type) the
// reply arrives with: indexes into the tables of the fuzz targets.
const REPLY_STATUS = { 200: 0, 0: 4, 401: 5, 403: 6, 404: 7, 500: 8, 502: 9 };
const SIGNIN_ANSWER = { json: 0, html: 2, 401: 5, 403: 6, 500: 7 };
// Kinds of change, as fuzz_portalchange numbers them, and its failing-answers bit.
const KIND = { userRoles: 0, accessScope: 1, companies: 2, groups: 3, groupLinks: 4 };
const FAILING = 0x80;

function writeSeeds(target, seeds) {
  const dir = path.join(CORPUS, target);
  for (const name of fs.readdirSync(dir))
    if (name.startsWith('portal-')) fs.rmSync(path.join(dir, name));
  for (const [name, first, body] of seeds)
    fs.writeFileSync(path.join(dir, `portal-${name}`), Buffer.concat([Buffer.from([first]), Buffer.from(body, 'utf8')]));
  console.log(`${target}: ${seeds.length} seeds`);
}

function replyStatus(reply) {
  const first = REPLY_STATUS[reply.status];
  if (first === undefined) throw new Error(`no status byte for ${reply.status}`);
  return first;
}

async function portalReplies(portal) {
  const auth = await morvaSession(portal);
  const seeds = [];
  const add = (name, reply) => seeds.push([name, replyStatus(reply), reply.text]);
  const page = (currentPage, pageSize, attributes = {}) =>
    api(portal, auth, 'POST', '/device/load-qel', { search: { attributes, pagination: { pageSize, currentPage }, sort: { id: 'desc' } } });

  add('devices-first-page', await page(0, 5));
  add('devices-last-page', await page(2, 5));
  add('devices-past-the-end', await page(3, 5));
  add('devices-of-a-group', await page(0, 20, { groupIds: { value: [101] } }));
  add('tree', await api(portal, auth, 'POST', '/structure/device-company-groups-tree', {}));
  add('tree-of-companies', await api(portal, auth, 'POST', '/structure/device-company-groups-tree', { companyIds: [2] }));
  add('company-list', await request(portal, {
    host: ACME, method: 'POST', path: '/api/rest/v1/company/list', body: 'page-size=200',
    headers: { ...auth, 'Content-type': 'application/x-www-form-urlencoded' },
  }));
  add('tokens-by-company', await api(portal, auth, 'POST', '/device/tokens-by-company', { companyIds: [1, 2] }));

  const fixture = (await admin(portal, 'GET', '/fixture')).json;
  const tokens = fixture.devices.map((d) => d.portal.mdm_token);
  add('bulk-info', await api(portal, auth, 'POST', '/device/bulk-info-qel', { mdmTokens: [tokens[0], tokens[3], 'gone'] }));
  add('group-tokens', await request(portal, {
    host: ACME, path: '/api/rest/v1/device-group/assigned-device-mdm-tokens-list?id=101', headers: auth,
  }));

  // Takeover links: granted, and refused for each reason the portal gives.
  for (const [i, status] of [2, 4, 6, 7].entries())
    await admin(portal, 'PATCH', `/devices/${tokens[i + 1]}`, { takeoverStatus: status });
  add('takeover-links', await api(portal, auth, 'POST', '/web-rtc/fenn', { mdmTokens: [...tokens.slice(0, 5), 'gone'] }));
  add('takeover-links-by-id', await api(portal, auth, 'POST', '/web-rtc/qel',
    { deviceIds: fixture.devices.slice(0, 3).map((d) => d.portal.id).concat([999999]) }));

  add('not-authorized', await api(portal, {}, 'POST', '/device/load-qel', {}));
  add('not-found', await api(portal, auth, 'POST', '/device/nothing', {}));
  await admin(portal, 'POST', '/faults', { path: '/api/rest/v1/device/load-qel', kind: 'status', status: 500, times: 1 });
  add('server-error', await page(0, 5));
  return seeds;
}

async function signInAnswers(portal) {
  const seeds = [];
  const add = (name, first, reply) => seeds.push([name, first, reply.text]);
  const zelo = (target, body) => request(portal, {
    host: 'zelo.test', method: 'POST', path: `/app/sso/api/${target}`, body,
    headers: { 'Content-type': 'application/json' },
  });
  const signIn = (email, password = 'secret') => zelo('auth', { email, password, nameSpace: 'northwind' });

  add('zelo-signed-in', SIGNIN_ANSWER.json, await signIn('tech@northwind.example.test'));
  add('zelo-enterprise', SIGNIN_ANSWER.json, await signIn('admin@acme.example.test'));
  const otp = await signIn('otp@northwind.example.test');
  add('zelo-code-needed', SIGNIN_ANSWER.json, otp);
  add('zelo-setup-needed', SIGNIN_ANSWER.json, await signIn('setup@northwind.example.test'));
  add('zelo-unknown-user', SIGNIN_ANSWER.json, await signIn('nobody@northwind.example.test'));
  add('zelo-wrong-password', SIGNIN_ANSWER.json, await signIn('tech@northwind.example.test', 'wrong'));
  add('zelo-missing-field', SIGNIN_ANSWER.json, await zelo('auth', { email: 'tech@northwind.example.test' }));
  add('zelo-wrong-type', SIGNIN_ANSWER.json, await zelo('auth', { email: 1, password: 'secret', nameSpace: 'n' }));
  const key = otp.json.data.otpKey;
  add('code-wrong', SIGNIN_ANSWER.json, await zelo('verify-otp', { otpKey: key, otp: '000000' }));
  add('code-signed-in', SIGNIN_ANSWER.json, await zelo('verify-otp', { otpKey: key, otp: '246810' }));
  add('code-key-expired', SIGNIN_ANSWER.json, await zelo('verify-otp', { otpKey: key, otp: '246810' }));

  const morva = (body) => request(portal, {
    host: ACME, method: 'POST', path: '/api/rest/v1/auth/authenticate', body,
    headers: { 'Content-type': 'application/json', 'X-AUTH-TYPE': '1' },
  });
  const session = await morva({ username: 'tech', password: 'secret', rememberMe: false });
  add('morva-signed-in', SIGNIN_ANSWER.json, session);
  add('morva-refused', SIGNIN_ANSWER.json, await morva({ username: 'tech', password: 'wrong', rememberMe: false }));
  add('morva-missing-field', SIGNIN_ANSWER.json, await morva({ username: '' }));

  const check = (token, type) => request(portal, {
    host: ACME, path: `/api/rest/v1/auth/info?token=${encodeURIComponent(token)}`, headers: { 'X-AUTH-TYPE': type },
  });
  add('token-check', SIGNIN_ANSWER.json, await check(session.json.sessionId, '1'));
  add('token-check-refused', SIGNIN_ANSWER[401], await check('expired', '1'));
  add('portal-page', SIGNIN_ANSWER.html, await request(portal, { host: ACME, path: '/' }));
  add('zelo-page', SIGNIN_ANSWER.html, await request(portal, { host: 'zelo.test', path: '/app/login' }));
  return seeds;
}

// Change notices as the controller's tests send them (the value of one kind's
// key), each with the portal's answer to the first request its processing makes.
async function portalChanges(portal) {
  const auth = await morvaSession(portal);
  const fixture = (await admin(portal, 'GET', '/fixture')).json;
  const tokens = fixture.devices.map((d) => d.portal.mdm_token);
  const tree = (await api(portal, auth, 'POST', '/structure/device-company-groups-tree', {})).json.treeNodes;
  const companies = (await request(portal, {
    host: ACME, method: 'POST', path: '/api/rest/v1/company/list', body: 'page-size=200',
    headers: { ...auth, 'Content-type': 'application/x-www-form-urlencoded' },
  })).json;
  const scopeTokens = (await api(portal, auth, 'POST', '/device/tokens-by-company', { companyIds: [1] })).json;
  const moved = fixture.devices.filter((d) => d.groupId === 102).map((d) => d.portal.mdm_token);
  const bulk = (await api(portal, auth, 'POST', '/device/bulk-info-qel', { mdmTokens: [...moved, tokens[1]] })).json;

  const seed = (event, reply) => JSON.stringify({ event, reply });
  return [
    ['user-roles', KIND.userRoles, seed([{ id: 7001, username: 'tech' }], tree)],
    ['access-scope', KIND.accessScope, seed({ groups: [{ id: 105, cid: 1 }] }, companies)],
    ['access-scope-companies', KIND.accessScope, seed({ companies: [1, 3], groups: [{ id: 102, cid: 1 }] }, scopeTokens)],
    ['companies', KIND.companies, seed([1, 2, 3], companies)],
    ['groups', KIND.groups, seed([{ id: 102, cid: 1 }, 101], tree)],
    ['groups-by-id', KIND.groups, seed([7, 3], tree)],
    ['group-links', KIND.groupLinks, seed(
      [{ gid: 105, cid: 1, tokens: moved }, { gid: 101, cid: 1, tokens: [tokens[1]] }], bulk)],
    ['group-links-failing', KIND.groupLinks | FAILING, seed([{ gid: 101, cid: 1, tokens: [tokens[1]] }], bulk)],
  ];
}

async function main() {
  const portal = await startPortal();
  try {
    writeSeeds('fuzz_portalreply', await portalReplies(portal));
    await admin(portal, 'POST', '/reset');
    writeSeeds('fuzz_signinreply', await signInAnswers(portal));
    await admin(portal, 'POST', '/reset');
    writeSeeds('fuzz_portalchange', await portalChanges(portal));
  } finally {
    await portal.close();
  }
}

main().catch((err) => {
  console.error(`portal-seeds: ${err.stack}`);
  process.exit(2);
});
