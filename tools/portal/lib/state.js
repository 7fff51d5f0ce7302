'use strict';
// Everything the stand-in remembers: the loaded fixture with its look-up tables,
// issued sessions and one-time-code keys, what the collectors received, the
// request log, failure rules and the links handed out.

const crypto = require('crypto');
const { validate } = require('./fixture');

const REQUEST_LOG_LIMIT = 20000;
const RECEIVED_LIMIT = 20000;

function pushBounded(list, item, limit) {
  list.push(item);
  if (list.length > limit) list.splice(0, list.length - limit);
}

function sameAccount(a, b) {
  if (a.kind !== b.kind) return false;
  return a.kind === 'morva' ? a.portal === b.portal && a.username === b.username : a.email === b.email;
}

class State {
  constructor(fixture, { now = () => Date.now() } = {}) {
    this.now = now;
    this.original = JSON.stringify(fixture);
    this.load(fixture);
  }

  // Replaces the world; throws with the list of problems when the fixture is unusable.
  load(fixture) {
    const problems = validate(fixture);
    if (problems.length) throw new Error(`bad fixture: ${problems.join('; ')}`);
    this.fixture = JSON.parse(JSON.stringify(fixture));
    this.companies = new Map(this.fixture.companies.map((c) => [c.id, c]));
    this.groups = new Map();
    for (const c of this.fixture.companies)
      for (const g of c.groups || []) this.groups.set(g.id, { ...g, companyId: c.id });
    this.devicesByToken = new Map(this.fixture.devices.map((d) => [d.portal.mdm_token, d]));
    this.devicesById = new Map(this.fixture.devices.map((d) => [d.portal.id, d]));
    // Newest first, as the portal sorts by default; filters keep the order.
    this.sortedDevices = [...this.fixture.devices].sort((a, b) => b.portal.id - a.portal.id);
    this.portalJson = new Map();
    this.clearRuntime();
  }

  // The device JSON as text, made once: device pages are the stand-in's heaviest answers.
  deviceJson(device) {
    let text = this.portalJson.get(device);
    if (text === undefined) {
      text = JSON.stringify(device.portal);
      this.portalJson.set(device, text);
    }
    return text;
  }

  deviceChanged(device) {
    this.portalJson.delete(device);
  }

  // Replaces the world as load does while the signed-in sessions, keys, log,
  // rules and received records stay; sessions and keys move to the same
  // account of the new world, and end when it has none.
  change(fixture) {
    const runtime = {
      sessions: this.sessions, otpKeys: this.otpKeys, pendingConfiguration: this.pendingConfiguration,
      faults: this.faults, requestLog: this.requestLog, received: this.received, links: this.links,
    };
    this.load(fixture);
    Object.assign(this, runtime);
    const rebind = (entries) => {
      for (const [key, entry] of entries) {
        const account = this.fixture.accounts.find((a) => sameAccount(a, entry.account));
        if (account) entry.account = account;
        else entries.delete(key);
      }
    };
    rebind(this.sessions);
    rebind(this.otpKeys);
  }

  reset() {
    this.load(JSON.parse(this.original));
  }

  clearRuntime() {
    this.sessions = new Map();
    this.otpKeys = new Map();
    this.pendingConfiguration = new Set();
    this.faults = [];
    this.requestLog = [];
    this.received = [];
    this.links = [];
  }

  logRequest(entry) {
    pushBounded(this.requestLog, entry, REQUEST_LOG_LIMIT);
  }

  receive(collector, entry) {
    pushBounded(this.received, { collector, ...entry }, RECEIVED_LIMIT);
  }

  newToken() {
    return crypto.randomBytes(18).toString('hex');
  }

  // authType 1 for Morva sign-ins, 2 for Zelo sign-ins; portal is the company
  // sub-domain the session belongs to.
  openSession(account, authType, portal) {
    const token = this.newToken();
    this.sessions.set(token, { account, authType, portal, expires: this.now() + this.fixture.sessionTtlSeconds * 1000 });
    return token;
  }

  // The session for a token presented on a portal, or null when it is unknown,
  // expired, of the other kind or issued for another portal.
  session(token, authType, portal) {
    const session = this.sessions.get(token);
    if (!session) return null;
    if (session.expires <= this.now()) {
      this.sessions.delete(token);
      return null;
    }
    if (authType !== undefined && String(session.authType) !== String(authType)) return null;
    if (portal !== undefined && session.portal !== portal) return null;
    return session;
  }

  expireSessions() {
    for (const session of this.sessions.values()) session.expires = 0;
  }

  newOtpKey(account) {
    const key = this.newToken();
    this.otpKeys.set(key, { account, expires: this.now() + this.fixture.otpKeyTtlSeconds * 1000 });
    return key;
  }

  takeOtpKey(key) {
    const entry = this.otpKeys.get(key);
    if (!entry) return null;
    if (entry.expires <= this.now()) {
      this.otpKeys.delete(key);
      return null;
    }
    return entry;
  }

  expireOtpKeys() {
    for (const entry of this.otpKeys.values()) entry.expires = 0;
  }

  // Whether the account may see the device: its company or its group is in scope.
  inScope(account, device) {
    return (account.companies || []).includes(device.portal.company.id) ||
      (device.groupId !== null && device.groupId !== undefined && (account.groups || []).includes(device.groupId));
  }

  companyInScope(account, companyId) {
    return (account.companies || []).includes(companyId) ||
      (account.groups || []).some((gid) => this.groups.get(gid)?.companyId === companyId);
  }

  groupInScope(account, groupId) {
    const group = this.groups.get(groupId);
    return !!group && ((account.companies || []).includes(group.companyId) || (account.groups || []).includes(groupId));
  }

  // The portal host label a Zelo account's sessions live on.
  static zeloPortal(account) {
    return (account.mspTypes || []).includes('zelo-enterprise') ? account.mspSubdomain : `${account.mspSubdomain}-msp`;
  }
}

module.exports = { State, REQUEST_LOG_LIMIT };
