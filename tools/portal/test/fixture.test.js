'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('child_process');
const path = require('path');
const { generate, validate } = require('../lib/fixture');

test('the generator is deterministic and sized as asked', () => {
  const a = generate({ devices: 50, otherOsDevices: 5, companies: 4, groupsPerCompany: 3 });
  assert.deepEqual(a, generate({ devices: 50, otherOsDevices: 5, companies: 4, groupsPerCompany: 3 }));
  assert.notDeepEqual(a.devices[0].loxiToken, generate({ devices: 50, seed: 'other' }).devices[0].loxiToken);
  assert.equal(a.devices.filter((d) => [3, 4].includes(d.portal.os_type)).length, 50);
  assert.equal(a.devices.length, 55);
  assert.deepEqual(validate(a), []);
  const tokens = new Set(a.devices.map((d) => d.portal.mdm_token));
  assert.equal(tokens.size, 55, 'tokens are unique');
  for (const d of a.devices) {
    assert.equal(d.portal.login_on_xmpp, d.xmpp.login, 'the portal names the XMPP account the device signs in with');
    assert.equal(d.portal.mdm_token, d.portal.mdm_token.toLowerCase(), 'XMPP servers lower-case nodes');
    assert.match(d.loxiToken, /^[0-9a-f]{32}$/);
  }
});

test('validation names what is wrong', () => {
  const good = generate({ devices: 2 });
  const cases = [
    { name: 'not an object', fixture: [], problem: /not a JSON object/ },
    { name: 'other format', fixture: { ...good, format: 2 }, problem: /format/ },
    { name: 'bad domain', fixture: { ...good, morvaDomain: 'x' }, problem: /morvaDomain/ },
    { name: 'no devices', fixture: { ...good, devices: {} }, problem: /devices/ },
    { name: 'company named like a service', fixture: { ...good, companies: [{ id: 9, subdomain: 'audit' }] }, problem: /service host/ },
    { name: 'token with a dot', fixture: { ...good, devices: [{ ...good.devices[0], portal: { ...good.devices[0].portal, mdm_token: 'a.b' } }] }, problem: /mdm_token/ },
    { name: 'account kind', fixture: { ...good, accounts: [{ kind: 'other' }] }, problem: /kind/ },
  ];
  for (const c of cases) assert.match(validate(c.fixture).join('\n'), c.problem, c.name);
});

test('gen-fixture writes what the generator makes', () => {
  const text = execFileSync(process.execPath, [path.join(__dirname, '..', 'gen-fixture.js'), '--devices', '7', '--companies', '2']);
  assert.deepEqual(JSON.parse(text), generate({ devices: 7, companies: 2 }));
  assert.throws(() => execFileSync(process.execPath, [path.join(__dirname, '..', 'gen-fixture.js'), '--devices', 'many'], { stdio: 'pipe' }));
});
