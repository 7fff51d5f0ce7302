'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startPortal, request, admin, morvaSession, api, ACME } = require('./harness');
const { generate } = require('../lib/fixture');

const TREE = '/api/rest/v1/structure/device-company-groups-tree';
const tree = (portal, auth) => api(portal, auth, 'POST', '/structure/device-company-groups-tree', {});

test('failure injection per endpoint', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  const auth = await morvaSession(portal);
  const cases = [
    { name: 'status 502', rule: { kind: 'status', status: 502 }, check: (r) => assert.equal(r.status, 502) },
    { name: 'status 401', rule: { kind: 'status', status: 401 }, check: (r) => assert.equal(r.status, 401) },
    { name: 'empty body', rule: { kind: 'empty' }, check: (r) => { assert.equal(r.status, 200); assert.equal(r.text, ''); } },
    { name: 'not JSON', rule: { kind: 'nonJson' }, check: (r) => { assert.equal(r.status, 200); assert.equal(r.json, undefined); } },
    { name: 'wrong content type', rule: { kind: 'contentType', contentType: 'text/html' },
      check: (r) => { assert.equal(r.headers['content-type'], 'text/html'); assert.ok(r.json.treeNodes, 'the normal body'); } },
    { name: 'delay', rule: { kind: 'delay', delayMs: 300 }, timed: 300, check: (r) => assert.equal(r.status, 200) },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      assert.equal((await admin(portal, 'POST', '/faults', { path: TREE, ...c.rule })).status, 200);
      const started = Date.now();
      c.check(await tree(portal, auth));
      if (c.timed) assert.ok(Date.now() - started >= c.timed - 20, 'answered after the delay');
      const next = await tree(portal, auth);
      assert.equal(next.status, 200, 'one-shot: the next request is normal');
      assert.ok(next.json.treeNodes);
    });
  }

  await t.test('connection reset', async () => {
    await admin(portal, 'POST', '/faults', { path: TREE, kind: 'reset' });
    await assert.rejects(tree(portal, auth), /socket hang up|ECONNRESET/);
    assert.equal((await tree(portal, auth)).status, 200);
  });

  await t.test('hang', async () => {
    await admin(portal, 'POST', '/faults', { path: TREE, kind: 'hang' });
    const reply = tree(portal, auth);
    const outcome = await Promise.race([reply.then(() => 'answered'), new Promise((r) => setTimeout(() => r('silent'), 300))]);
    assert.equal(outcome, 'silent');
    reply.catch(() => {});
  });

  await t.test('persistent until cleared, matched by host and method', async () => {
    await admin(portal, 'POST', '/faults', { path: TREE, kind: 'status', status: 500, times: 0, host: ACME, method: 'post' });
    await admin(portal, 'POST', '/faults', { path: '/app/login', kind: 'status', status: 503, host: 'other.morva.test' });
    for (let i = 0; i < 3; ++i) assert.equal((await tree(portal, auth)).status, 500);
    assert.equal((await request(portal, { host: 'zelo.test', path: '/app/login' })).status, 200, 'rule for another host');
    await admin(portal, 'DELETE', '/faults');
    assert.equal((await tree(portal, auth)).status, 200);
  });

  await t.test('bad rules are refused', async () => {
    for (const rule of [{ kind: 'status' }, { path: TREE, kind: 'explode' }, { path: TREE, kind: 'status', status: 99 },
      { path: TREE, kind: 'delay' }, { path: TREE, kind: 'status', times: -1 }, 'status',
      { path: TREE, kind: 'status', fromPage: -1 }, { path: TREE, kind: 'status', fromPage: '1' },
      { path: TREE, kind: 'patch' }, { path: TREE, kind: 'patch', json: [1] }, { path: TREE, kind: 'pageSize' },
      { path: TREE, kind: 'pageSize', pageSize: 0 }, { path: TREE, kind: 'pageSize', pageSize: '9' }])
      assert.equal((await admin(portal, 'POST', '/faults', rule)).status, 400, JSON.stringify(rule));
  });
});

const LOAD = '/api/rest/v1/device/load-qel';
const page = (portal, auth, currentPage) => api(portal, auth, 'POST', '/device/load-qel', {
  search: { attributes: {}, pagination: { pageSize: 4, currentPage, settings: {} }, sort: { id: 'desc' } },
});

test('rules for later device pages and patched answers', async (t) => {
  const portal = await startPortal(generate({ devices: 10, otherOsDevices: 0 }));
  t.after(() => portal.close());
  const auth = await morvaSession(portal);

  await t.test('a rule from a page on leaves the earlier pages alone', async () => {
    await admin(portal, 'POST', '/faults', { path: LOAD, kind: 'status', status: 503, fromPage: 1, times: 0 });
    const statuses = [];
    for (let p = 0; p < 4; ++p) statuses.push((await page(portal, auth, p)).status);
    assert.deepEqual(statuses, [200, 503, 503, 503]);
    await admin(portal, 'DELETE', '/faults');
  });

  const cases = [
    { name: 'replaced member', json: { pagination: { itemCount: 1 } },
      check: (r) => { assert.deepEqual(r.json.pagination, { itemCount: 1 }); assert.equal(r.json.data.length, 4); } },
    { name: 'removed member', json: { data: null },
      check: (r) => { assert.equal(r.json.data, undefined); assert.equal(r.json.pagination.itemCount, 10); } },
  ];
  for (const c of cases) {
    await t.test(`patch: ${c.name}`, async () => {
      await admin(portal, 'POST', '/faults', { path: LOAD, kind: 'patch', json: c.json });
      const reply = await page(portal, auth, 0);
      assert.equal(reply.status, 200);
      assert.equal(reply.headers['content-type'], 'application/json');
      assert.equal(Number(reply.headers['content-length']), Buffer.byteLength(reply.text));
      c.check(reply);
      assert.equal((await page(portal, auth, 0)).json.data.length, 4, 'one-shot');
    });
  }
});

test('pages of another size than asked for', async (t) => {
  const portal = await startPortal(generate({ devices: 10, otherOsDevices: 0 }));
  t.after(() => portal.close());
  const auth = await morvaSession(portal);
  const rows = [
    { name: 'larger first page', rule: { pageSize: 7 }, page: 0, records: 7, first: 0 },
    { name: 'larger page from page 1 on', rule: { pageSize: 6, fromPage: 1 }, page: 1, records: 4, first: 6 },
    { name: 'more than the limit of a request', rule: { pageSize: 20000 }, page: 0, records: 10, first: 0 },
  ];
  const all = (await page(portal, auth, 0)).json.data.concat((await page(portal, auth, 1)).json.data,
    (await page(portal, auth, 2)).json.data).map((d) => d.id);
  for (const row of rows) {
    await t.test(row.name, async () => {
      await admin(portal, 'POST', '/faults', { path: LOAD, kind: 'pageSize', ...row.rule });
      const reply = await page(portal, auth, row.page);
      assert.equal(reply.status, 200, reply.text);
      assert.deepEqual(reply.json.data.map((d) => d.id), all.slice(row.first, row.first + row.records));
      assert.equal(reply.json.pagination.itemCount, 10);
      assert.equal(reply.json.pagination.pageSize, row.rule.pageSize);
      assert.equal((await page(portal, auth, 0)).json.data.length, 4, 'one-shot');
    });
  }
});

test('request log keeps method, host, path, headers and body', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  const auth = await morvaSession(portal);
  await admin(portal, 'DELETE', '/requests');
  await api(portal, { ...auth, 'User-Agent': 'QEL/6.21.14273.18080' }, 'POST', '/device/bulk-info-qel', { mdmTokens: ['a'] });
  const log = (await admin(portal, 'GET', '/requests')).json;
  assert.equal(log.length, 1, 'admin requests are not logged');
  assert.equal(log[0].method, 'POST');
  assert.equal(log[0].host, ACME);
  assert.equal(log[0].path, '/api/rest/v1/device/bulk-info-qel');
  assert.equal(log[0].headers['user-agent'], 'QEL/6.21.14273.18080');
  assert.equal(log[0].headers['x-auth-type'], '1');
  assert.deepEqual(JSON.parse(log[0].body), { mdmTokens: ['a'] });
  const filtered = (await admin(portal, 'GET', '/requests?path=/nothing')).json;
  assert.deepEqual(filtered, []);
});

test('reset and fixture loading', async (t) => {
  const portal = await startPortal(generate({ devices: 4 }));
  t.after(() => portal.close());
  const auth = await morvaSession(portal);
  await admin(portal, 'POST', '/faults', { path: TREE, kind: 'status', status: 500, times: 0 });

  const bigger = generate({ devices: 9 });
  assert.equal((await admin(portal, 'PUT', '/fixture', bigger)).json.devices, 9);
  assert.equal((await tree(portal, auth)).status, 401, 'a new world has no sessions');
  assert.equal((await admin(portal, 'GET', '/faults')).json.length, 0);

  const refused = await admin(portal, 'PUT', '/fixture', { ...bigger, devices: [{ portal: { id: 'x' } }] });
  assert.equal(refused.status, 400);
  assert.match(refused.json.error, /devices\[0\]/);
  assert.equal((await admin(portal, 'PUT', '/fixture', '{"format":')).status, 400);
  assert.equal((await admin(portal, 'GET', '/fixture')).json.devices.length, 9, 'a refused fixture changes nothing');

  await admin(portal, 'POST', '/reset');
  assert.equal((await admin(portal, 'GET', '/fixture')).json.devices.length, 4, 'reset returns to the started fixture');
});

test('changing the world keeps the signed-in sessions', async (t) => {
  const portal = await startPortal(generate({ devices: 4, companies: 2 }));
  t.after(() => portal.close());
  const auth = await morvaSession(portal);
  await admin(portal, 'POST', '/faults', { path: TREE, kind: 'status', status: 500, times: 0 });
  const world = generate({ devices: 4, companies: 2 });
  world.companies[0].name = 'Acme Renamed';
  world.accounts[0].companies = [1];
  assert.equal((await admin(portal, 'PUT', '/world', world)).status, 200);
  assert.equal((await admin(portal, 'GET', '/faults')).json.length, 1, 'the rules stay');
  await admin(portal, 'DELETE', '/faults');
  const reply = await tree(portal, auth);
  assert.equal(reply.status, 200, 'the session stays');
  assert.deepEqual(reply.json.treeNodes.map((c) => c.extraData.name), ['Acme Renamed'], 'with the new scope');

  const without = generate({ devices: 4, companies: 2 });
  without.accounts = without.accounts.filter((a) => a.kind !== 'morva');
  await admin(portal, 'PUT', '/world', without);
  assert.equal((await tree(portal, auth)).status, 401, 'an account gone ends its sessions');
  assert.equal((await admin(portal, 'PUT', '/world', { format: 1 })).status, 400);
});

test('unknown hosts, paths and oversized bodies', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  assert.equal((await request(portal, { host: 'morva.test' })).status, 421, 'the bare domain is no portal');
  assert.equal((await request(portal, { host: ACME, path: '/api/rest/v1/nothing' })).status, 404);
  const huge = await request(portal, { host: ACME, method: 'POST', path: '/api/rest/v1/auth/authenticate', body: 'x'.repeat(2 * 1024 * 1024) })
    .catch((err) => ({ status: err.code }));
  assert.ok([413, 'ECONNRESET', 'EPIPE'].includes(huge.status), String(huge.status));
  assert.equal((await admin(portal, 'GET', '/nothing')).status, 404);
});
