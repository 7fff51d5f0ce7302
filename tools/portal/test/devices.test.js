'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startPortal, morvaSession, api, admin } = require('./harness');
const { generate } = require('../lib/fixture');

function search(pageSize, currentPage, filter = {}) {
  return {
    search: {
      attributes: { ...filter, os_type: { type: 'in:enum', value: ['3', '4'] } },
      pagination: { pageSize, currentPage, settings: {} },
      sort: { id: 'desc' },
    },
  };
}

// Pages as the console asks for them: until the first page shorter than the page size.
async function loadAll(portal, auth, pageSize, filter) {
  const pages = [];
  for (let page = 0; page < 100; ++page) {
    const reply = await api(portal, auth, 'POST', '/device/load-qel', search(pageSize, page, filter));
    assert.equal(reply.status, 200, reply.text);
    pages.push(reply.json);
    if (reply.json.data.length < pageSize) break;
  }
  return pages;
}

test('paging boundaries in pages of 3000', async (t) => {
  const portal = await startPortal(generate({ devices: 1, otherOsDevices: 0 }));
  t.after(() => portal.close());
  const rows = [
    { devices: 5999, requests: 2, lastPage: 2999 },
    { devices: 6000, requests: 3, lastPage: 0 },
    { devices: 6001, requests: 3, lastPage: 1 },
  ];
  for (const row of rows) {
    await t.test(`${row.devices} devices`, async () => {
      await admin(portal, 'POST', '/fixture/generate', { devices: row.devices, otherOsDevices: 5 });
      const session = await morvaSession(portal);
      const pages = await loadAll(portal, session, 3000);
      assert.equal(pages.length, row.requests);
      assert.equal(pages.at(-1).data.length, row.lastPage);
      for (const page of pages) assert.equal(page.pagination.itemCount, row.devices);
      const ids = pages.flatMap((p) => p.data.map((d) => d.id));
      assert.equal(new Set(ids).size, row.devices, 'every device exactly once');
      assert.deepEqual(ids, [...ids].sort((a, b) => b - a), 'newest id first');
    });
  }
});

test('filters: companies, groups, operating systems and scope', async (t) => {
  const fixture = generate({ devices: 40, otherOsDevices: 6, companies: 3, groupsPerCompany: 2 });
  // The Morva technician sees companies 1 and 2 and one group of company 3.
  const account = fixture.accounts.find((a) => a.kind === 'morva');
  account.companies = [1, 2];
  account.groups = [301];
  const portal = await startPortal(fixture);
  t.after(() => portal.close());
  const auth = await morvaSession(portal);
  const listed = (d) => [3, 4].includes(d.portal.os_type);
  const cases = [
    { name: 'all in scope', filter: {}, expect: (d) => [1, 2].includes(d.portal.company.id) || d.groupId === 301 },
    { name: 'one company', filter: { companies: { value: [2], type: 'in:int', alias: 'companyIds' } }, expect: (d) => d.portal.company.id === 2 },
    { name: 'company ids as texts', filter: { companies: { value: ['1'], type: 'in:int', alias: 'companyIds' } }, expect: (d) => d.portal.company.id === 1 },
    { name: 'one group', filter: { groupIds: { alias: 'groupIds', type: 'in:int', value: [102] } }, expect: (d) => d.groupId === 102 },
    { name: 'group in scope of an otherwise hidden company', filter: { groupIds: { alias: 'groupIds', type: 'in:int', value: [301, 302] } }, expect: (d) => d.groupId === 301 },
    { name: 'company out of scope', filter: { companies: { value: [3], type: 'in:int', alias: 'companyIds' } }, expect: (d) => d.groupId === 301 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const [page] = await loadAll(portal, auth, 2000, c.filter);
      const expected = fixture.devices.filter((d) => listed(d) && c.expect(d)).map((d) => d.portal.id).sort((a, b) => b - a);
      assert.ok(expected.length > 0);
      assert.deepEqual(page.data.map((d) => d.id), expected);
      assert.equal(page.pagination.itemCount, expected.length);
    });
  }
});

test('device JSON is handed out as the fixture holds it', async (t) => {
  const fixture = generate({ devices: 3 });
  const portal = await startPortal(fixture);
  t.after(() => portal.close());
  const [page] = await loadAll(portal, await morvaSession(portal), 10);
  const newest = fixture.devices.at(-1).portal;
  assert.deepEqual(page.data[0], newest);
  await admin(portal, 'PATCH', `/devices/${newest.mdm_token}`, { portal: { friendly_name: 'Renamed', id: 1 } });
  const [changed] = await loadAll(portal, await morvaSession(portal), 10);
  assert.deepEqual(changed.data[0], { ...newest, friendly_name: 'Renamed' }, 'a changed device is served changed; id and token stay');
  for (const key of ['id', 'id_owner', 'name', 'os_type', 'mdm_token', 'lock_type', 'takeover_enable', 'is_support_new_qel_takeover',
    'friendly_name', 'agent_version', 'login_on_xmpp', 'owner', 'company'])
    assert.ok(key in newest, key);
});

test('bad device searches are refused, not guessed', async (t) => {
  const portal = await startPortal();
  t.after(() => portal.close());
  const auth = await morvaSession(portal);
  const bodies = {
    'no search': {},
    'page size 0': search(0, 0),
    'negative page': search(10, -1),
    'page size as text': search('10', 0),
    'os types not a list': { search: { ...search(10, 0).search, attributes: { os_type: { value: '3' } } } },
    'company ids not numbers': search(10, 0, { companies: { value: ['x'] } }),
    'array body': [],
  };
  for (const [name, body] of Object.entries(bodies)) {
    const reply = await api(portal, auth, 'POST', '/device/load-qel', body);
    assert.equal(reply.status, 400, name);
    assert.equal(reply.headers['content-type'], 'application/json', name);
  }
  const notJson = await api(portal, auth, 'POST', '/device/load-qel', '{"search":');
  assert.equal(notJson.status, 400);
});

test('bulk info echoes the requested tokens', async (t) => {
  const fixture = generate({ devices: 30, companies: 2 });
  fixture.accounts.find((a) => a.kind === 'morva').companies = [1];
  const portal = await startPortal(fixture);
  t.after(() => portal.close());
  const auth = await morvaSession(portal);
  const inScope = fixture.devices.filter((d) => d.portal.company.id === 1).slice(0, 3).map((d) => d.portal.mdm_token);
  const hidden = fixture.devices.find((d) => d.portal.company.id === 2).portal.mdm_token;
  const requested = [...inScope, hidden, 'dremoved'];
  const reply = await api(portal, auth, 'POST', '/device/bulk-info-qel', { mdmTokens: requested });
  assert.equal(reply.status, 200);
  assert.equal(reply.json.status, 'SUCCESS');
  assert.deepEqual(reply.json.info, requested);
  assert.deepEqual(reply.json.data.map((d) => d.mdm_token), inScope);

  const tooMany = await api(portal, auth, 'POST', '/device/bulk-info-qel', { mdmTokens: Array(21).fill('x') });
  assert.equal(tooMany.status, 400);
});

test('company list, tree, group tokens and tokens by company', async (t) => {
  const fixture = generate({ devices: 24, companies: 3, groupsPerCompany: 2 });
  const portal = await startPortal(fixture);
  t.after(() => portal.close());
  const auth = await morvaSession(portal);

  const list = await api(portal, { ...auth, 'Content-type': 'application/x-www-form-urlencoded' }, 'POST', '/company/list', 'page-size=2');
  assert.equal(list.status, 200);
  assert.deepEqual(list.json.data, [{ id: 1, name: 'Acme' }, { id: 2, name: 'Globex' }]);
  assert.equal(list.json.search.page_size, 2);

  const tree = await api(portal, auth, 'POST', '/structure/device-company-groups-tree', {});
  assert.equal(tree.json.treeNodes.length, 3);
  assert.deepEqual(tree.json.treeNodes[0].extraData, { id: 1, name: 'Acme', nodeType: 1 });
  assert.deepEqual(tree.json.treeNodes[0].nodes[1].extraData, { id: 102, name: 'Acme Field', nodeType: 2, companyId: 1 });
  const some = await api(portal, auth, 'POST', '/structure/device-company-groups-tree', { companyIds: [3] });
  assert.deepEqual(some.json.treeNodes.map((n) => n.extraData.id), [3]);

  const tokens = await api(portal, auth, 'GET', '/device-group/assigned-device-mdm-tokens-list?id=201');
  assert.deepEqual(new Set(tokens.json.data), new Set(fixture.devices.filter((d) => d.groupId === 201).map((d) => d.portal.mdm_token)));
  assert.equal((await api(portal, auth, 'GET', '/device-group/assigned-device-mdm-tokens-list?id=999')).status, 403);
  assert.equal((await api(portal, auth, 'GET', '/device-group/assigned-device-mdm-tokens-list')).status, 400);

  const byCompany = await api(portal, auth, 'POST', '/device/tokens-by-company', { companyIds: [2] });
  assert.deepEqual(Object.keys(byCompany.json.data.model.tokens).sort(),
    fixture.devices.filter((d) => d.portal.company.id === 2).map((d) => d.portal.mdm_token).sort());
});
