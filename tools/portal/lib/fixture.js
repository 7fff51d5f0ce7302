'use strict';
// The one description of the test world that the portal stand-in, the device
// simulator and the remoting simulator share: companies and their groups,
// devices (the portal's device JSON plus their XMPP account and loxi_token),
// and the technicians' accounts with their access scope.

const crypto = require('crypto');
const { isObject } = require('./http');

const FORMAT = 1;
const RMM_TOKEN = 'Wq7TnR2vXa9LmK4pZc8YhB3sDf6GjE1uNo5VtI0rPw4=';
const SENTREL_TOKEN = '5d0c7e2a91b34f6e8a27c4d9e0f1b3a6';
// Labels in front of the Morva domain that name services, not company portals.
const SERVICE_LABELS = ['audit', 'rdlog', 'download', 'collector', 'xmpp'];

function hex(seed, text, length) {
  return crypto.createHash('sha256').update(`${seed}:${text}`).digest('hex').slice(0, length);
}

// A deterministic world of any size. Device ids count down from the newest, so
// that "sort by id descending" has work to do; every `otherOsEvery`-th extra
// device is of a type the console never lists.
function generate(options = {}) {
  const seed = String(options.seed ?? 'kestrane');
  const companyCount = Math.max(1, options.companies ?? 3);
  const groupsPerCompany = Math.max(0, options.groupsPerCompany ?? 2);
  const deviceCount = Math.max(0, options.devices ?? 12);
  const otherDevices = Math.max(0, options.otherOsDevices ?? 0);
  const morvaDomain = options.morvaDomain ?? 'morva.test';
  const zeloDomain = options.zeloDomain ?? 'zelo.test';

  const names = ['Acme', 'Globex', 'Initech', 'Umbra', 'Hooli', 'Vandelay', 'Stark', 'Wonka'];
  const companies = [];
  for (let c = 0; c < companyCount; ++c) {
    const base = names[c % names.length] + (c >= names.length ? ` ${Math.floor(c / names.length) + 1}` : '');
    const subdomain = base.toLowerCase().replace(/[^a-z0-9]+/g, '-');
    const groups = [];
    for (let g = 0; g < groupsPerCompany; ++g)
      groups.push({ id: (c + 1) * 100 + g + 1, name: `${base} ${['Office', 'Field', 'Lab', 'Shop'][g % 4]}${g >= 4 ? ` ${g + 1}` : ''}` });
    companies.push({ id: c + 1, name: base, subdomain, email: `it@${subdomain}.example.test`, groups });
  }

  const devices = [];
  const total = deviceCount + otherDevices;
  for (let i = 0; i < total; ++i) {
    const id = 100000 + i;
    const company = companies[i % companies.length];
    const group = company.groups.length ? company.groups[Math.floor(i / companies.length) % company.groups.length] : null;
    const listed = i < deviceCount;
    const osType = listed ? (i % 4 === 3 ? 4 : 3) : 2;
    const token = hex(seed, `token:${id}`, 32);
    // A device agent's XMPP account node is its token and its company's key.
    const xmppLogin = `${token}.${company.subdomain}`;
    const ownerId = 5000 + (i % 7);
    devices.push({
      portal: {
        id,
        id_owner: ownerId,
        name: `${osType === 4 ? 'MAC' : osType === 3 ? 'PC' : 'PHONE'}-${String(i + 1).padStart(5, '0')}`,
        friendly_name: i % 5 === 0 ? `Desk ${i + 1}` : '',
        mdm_token: token,
        lock_type: 0,
        os_type: osType,
        os_version: osType === 4 ? '14.4' : osType === 3 ? '10.0.19045' : '14',
        takeover_enable: true,
        is_support_new_qel_takeover: i % 3 !== 2,
        agent_version: '6.21.900',
        login_on_xmpp: `${xmppLogin}@${morvaDomain}`,
        owner: { id: ownerId, username: `user${i % 7}`, email: `user${i % 7}@${company.subdomain}.example.test` },
        company: { id: company.id, name: company.name, subdomain: company.subdomain, email: company.email },
      },
      groupId: group ? group.id : null,
      xmpp: { login: xmppLogin, password: hex(seed, `xmpp:${id}`, 20), resource: 'loxi' },
      loxiToken: hex(seed, `loxi:${id}`, 32),
      takeoverStatus: 1,
    });
  }

  const allCompanyIds = companies.map((c) => c.id);
  const accounts = [
    { kind: 'morva', portal: companies[0].subdomain, username: 'tech', password: 'secret', userId: 7001, companies: allCompanyIds, groups: [] },
    { kind: 'zelo', email: 'tech@northwind.example.test', password: 'secret', userId: 'z-1001', morvaUserId: 7101, mspSubdomain: 'northwind', mspTypes: ['zelo-msp'], displayName: 'Nora Tech', otp: 'none', otpCode: '', companies: allCompanyIds, groups: [] },
    { kind: 'zelo', email: 'otp@northwind.example.test', password: 'secret', userId: 'z-1002', morvaUserId: 7102, mspSubdomain: 'northwind', mspTypes: ['zelo-msp'], displayName: 'Otto Code', otp: 'required', otpCode: '246810', companies: allCompanyIds, groups: [] },
    { kind: 'zelo', email: 'setup@northwind.example.test', password: 'secret', userId: 'z-1003', morvaUserId: 7103, mspSubdomain: 'northwind', mspTypes: ['zelo-msp'], displayName: 'Sam Setup', otp: 'configuration_required', otpCode: '135790', companies: allCompanyIds, groups: [] },
    { kind: 'zelo', email: 'admin@acme.example.test', password: 'secret', userId: 'z-1004', morvaUserId: 7104, mspSubdomain: companies[0].subdomain, mspTypes: ['zelo-enterprise'], displayName: 'Ada Admin', otp: 'none', otpCode: '', companies: [companies[0].id], groups: [] },
  ];

  return {
    format: FORMAT,
    morvaDomain,
    zeloDomain,
    linkVersion: '1.0',
    turnParams: options.turnParams ?? 'stun:127.0.0.1:3478,turn:127.0.0.1:3478+[kestrane|kestrane]',
    rmmToken: RMM_TOKEN,
    sentrelToken: SENTREL_TOKEN,
    sessionTtlSeconds: 3600,
    otpKeyTtlSeconds: 300,
    versionFile: '6.21.14273.18080\nCurrent release\n',
    pluginUpdate: false,
    companies,
    accounts,
    devices,
  };
}

// Checks the shape the stand-in relies on; returns a list of problems (empty when usable).
function validate(fixture) {
  const problems = [];
  if (!isObject(fixture)) return ['the fixture is not a JSON object'];
  if (fixture.format !== FORMAT) problems.push(`"format" must be ${FORMAT}`);
  for (const key of ['morvaDomain', 'zeloDomain'])
    if (typeof fixture[key] !== 'string' || !/^[a-z0-9-]+(\.[a-z0-9-]+)+$/.test(fixture[key])) problems.push(`"${key}" must be a host name`);
  for (const key of ['companies', 'accounts', 'devices'])
    if (!Array.isArray(fixture[key])) problems.push(`"${key}" must be an array`);
  if (problems.length) return problems;

  const subdomains = new Set();
  fixture.companies.forEach((c, i) => {
    if (!isObject(c) || !Number.isInteger(c.id) || typeof c.subdomain !== 'string' || !/^[a-z0-9]+(-[a-z0-9]+)*$/.test(c.subdomain))
      problems.push(`companies[${i}] needs an integer "id" and a lower-case "subdomain" label`);
    else if (SERVICE_LABELS.includes(c.subdomain)) problems.push(`companies[${i}]: "${c.subdomain}" names a service host`);
    else subdomains.add(c.subdomain);
    if (isObject(c) && c.groups !== undefined && !Array.isArray(c.groups)) problems.push(`companies[${i}].groups must be an array`);
  });
  fixture.devices.forEach((d, i) => {
    const p = isObject(d) ? d.portal : null;
    if (!isObject(p) || !Number.isInteger(p.id) || typeof p.mdm_token !== 'string' || !/^[a-zA-Z0-9]+(-[a-zA-Z0-9]+)*$/.test(p.mdm_token))
      problems.push(`devices[${i}].portal needs an integer "id" and a "mdm_token" of letters, digits and inner hyphens`);
    else if (!isObject(p.company) || !Number.isInteger(p.company.id)) problems.push(`devices[${i}].portal.company needs an integer "id"`);
    if (isObject(d) && d.takeoverStatus !== undefined && !Number.isInteger(d.takeoverStatus)) problems.push(`devices[${i}].takeoverStatus must be an integer`);
  });
  fixture.accounts.forEach((a, i) => {
    if (!isObject(a) || (a.kind !== 'morva' && a.kind !== 'zelo')) problems.push(`accounts[${i}].kind must be "morva" or "zelo"`);
    else if (a.kind === 'morva' && (typeof a.portal !== 'string' || typeof a.username !== 'string')) problems.push(`accounts[${i}] needs "portal" and "username"`);
    else if (a.kind === 'zelo' && (typeof a.email !== 'string' || typeof a.mspSubdomain !== 'string')) problems.push(`accounts[${i}] needs "email" and "mspSubdomain"`);
  });
  return problems;
}

module.exports = { FORMAT, RMM_TOKEN, SENTREL_TOKEN, SERVICE_LABELS, generate, validate };
