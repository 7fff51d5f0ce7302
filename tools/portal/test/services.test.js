'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startPortal, request, admin, morvaSession, api } = require('./harness');
const { generate, RMM_TOKEN, SENTREL_TOKEN } = require('../lib/fixture');

function innerParams(link) {
  const params = new URL(link.replace(/^[a-z]+:/, 'https:')).searchParams.get('params');
  return new URLSearchParams(Buffer.from(params, 'base64').toString('utf8'));
}

test('takeover links per device status', async (t) => {
  const fixture = generate({ devices: 12, companies: 2 });
  fixture.accounts.find((a) => a.kind === 'morva').companies = [1];
  const mine = fixture.devices.filter((d) => d.portal.company.id === 1);
  mine.forEach((d, i) => { d.takeoverStatus = (i % 7) + 1; });
  const portal = await startPortal(fixture);
  t.after(() => portal.close());
  const auth = await morvaSession(portal);

  const tokens = mine.map((d) => d.portal.mdm_token);
  const hidden = fixture.devices.find((d) => d.portal.company.id === 2).portal.mdm_token;
  const fenn = await api(portal, auth, 'POST', '/web-rtc/fenn', { mdmTokens: [...tokens, hidden, 'dunknown'] });
  assert.equal(fenn.status, 200);
  mine.forEach((d) => {
    const entry = fenn.json[d.portal.mdm_token];
    assert.equal(entry.status, d.takeoverStatus);
    assert.equal(typeof entry.message, 'string');
  });
  assert.equal(fenn.json[hidden].status, 5, 'out of scope');
  assert.equal(fenn.json.dunknown.status, 3, 'not found');

  const ok = mine[0];
  const link = fenn.json[ok.portal.mdm_token].message;
  assert.ok(link.startsWith(`fenn://${ok.portal.mdm_token}.loxi@acme.morva.test/?params=`), link);
  const inner = innerParams(link);
  assert.equal(inner.get('loxi_token'), ok.loxiToken);
  assert.equal(inner.get('os_type'), String(ok.portal.os_type));
  assert.equal(inner.get('version'), '1.0');
  assert.equal(inner.get('turnParams'), fixture.turnParams);
  assert.equal(inner.get('token'), ok.portal.mdm_token, 'the link names its device');

  const qel = await api(portal, auth, 'POST', '/web-rtc/qel', { deviceIds: [ok.portal.id, 1] });
  assert.ok(qel.json[String(ok.portal.id)].message.startsWith('qel://'));
  assert.equal(qel.json['1'].status, 3);
  const issued = (await admin(portal, 'GET', '/links')).json;
  assert.equal(issued.length, 2);
  issued.forEach((entry) => assert.equal(entry.token, entry.device));

  await admin(portal, 'PATCH', `/devices/${ok.portal.mdm_token}`, { takeoverStatus: 7 });
  assert.equal((await api(portal, auth, 'POST', '/web-rtc/fenn', { mdmTokens: [ok.portal.mdm_token] })).json[ok.portal.mdm_token].status, 7);
  assert.deepEqual((await api(portal, auth, 'POST', '/web-rtc/fenn', {})).status, 400);
  assert.deepEqual((await api(portal, auth, 'POST', '/web-rtc/qel', { deviceIds: ['x'] })).status, 400);
});

function post(portal, host, path, body, headers = {}, method = 'POST') {
  return request(portal, { host, method, path, body, headers: { 'Content-Type': 'application/json', ...headers } });
}

test('telemetry collectors record what they receive', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  const cases = [
    { name: 'audit batch', host: 'audit.morva.test', path: '/v1/add', method: 'PUT', body: [{ a: 1 }], collector: 'audit', status: 200 },
    { name: 'audit by POST', host: 'audit.morva.test', path: '/v1/add', body: [{ a: 2 }], collector: 'audit', status: 200 },
    { name: 'audit object', host: 'audit.morva.test', path: '/v1/add', body: { a: 1 }, status: 400 },
    { name: 'RMM batch', host: 'rdlog.morva.test', path: '/rd/log', headers: { 'rd-api-key': RMM_TOKEN }, body: [{ r: 1 }], collector: 'rmm', status: 200 },
    { name: 'viewer statistics', host: 'rdlog.morva.test', path: '/rd/log', headers: { 'rd-api-key': RMM_TOKEN }, body: { frames: 3 }, collector: 'plugin', status: 200 },
    { name: 'RMM without key', host: 'rdlog.morva.test', path: '/rd/log', body: [{ r: 1 }], status: 401 },
    { name: 'RMM not JSON', host: 'rdlog.morva.test', path: '/rd/log', headers: { 'rd-api-key': RMM_TOKEN }, body: '[{', status: 400 },
    { name: 'Sentrel batch', host: 'collector.morva.test', path: '/eventlogcollector/insert', headers: { tokenParam: SENTREL_TOKEN }, body: [{ s: 1 }], collector: 'sentrel', status: 200 },
    { name: 'Sentrel wrong token', host: 'collector.morva.test', path: '/eventlogcollector/insert', headers: { tokenParam: 'x' }, body: [{ s: 1 }], status: 401 },
    { name: 'wrong path', host: 'audit.morva.test', path: '/v1/other', body: [], status: 404 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const before = (await admin(portal, 'GET', '/received')).json.length;
      const reply = await post(portal, c.host, c.path, c.body, c.headers, c.method);
      assert.equal(reply.status, c.status);
      assert.equal(reply.headers['content-type'], 'application/json');
      const received = (await admin(portal, 'GET', '/received')).json;
      if (!c.collector) return assert.equal(received.length, before, 'nothing recorded');
      const last = received.at(-1);
      assert.equal(last.collector, c.collector);
      assert.deepEqual(last.body, c.body);
      assert.equal(last.method, c.method ?? 'POST');
    });
  }
  const audit = (await admin(portal, 'GET', '/received?collector=audit')).json;
  assert.equal(audit.length, 2);

  const update = await post(portal, 'rdlog.morva.test', '/rd/log', { frames: 1 }, { 'rd-api-key': RMM_TOKEN });
  assert.deepEqual(update.json, { update: false });
  await admin(portal, 'PATCH', '/settings', { pluginUpdate: true });
  assert.deepEqual((await post(portal, 'rdlog.morva.test', '/rd/log', { frames: 1 }, { 'rd-api-key': RMM_TOKEN })).json, { update: true });
});

test('version file and installers', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  const get = (path) => request(portal, { host: 'download.morva.test', path });
  const version = await get('/download/qel_windows_version');
  assert.equal(version.status, 200);
  assert.equal(version.text.split('\n')[0], '6.21.14273.18080');
  await admin(portal, 'PATCH', '/settings', { versionFile: '6.22.1.0\r\nNew\r\n2' });
  assert.equal((await get('/download/qel_windows_version')).text, '6.22.1.0\r\nNew\r\n2');
  for (const [path, status] of [['/download/TarvexRemoteControl.exe', 200], ['/download/TarvexRemoteControl_us1.exe', 200],
    ['/download/TarvexRemoteControl_US1.exe', 404], ['/download/other.exe', 404]])
    assert.equal((await get(path)).status, status, path);
  assert.equal((await admin(portal, 'PATCH', '/settings', { versionFile: 3 })).status, 400);
  assert.equal((await admin(portal, 'PATCH', '/settings', { unknown: 'x' })).status, 400);
});
