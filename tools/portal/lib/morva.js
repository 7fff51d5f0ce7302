'use strict';
// The company portal "<sub-domain>.<Morva domain>": sign-in, token check and the
// REST endpoints the console calls under "/api/rest/v1/".

const { send, sendJson, sendHtml, isObject } = require('./http');
const { linkEntry } = require('./links');

const API = '/api/rest/v1';
const MAX_PAGE_SIZE = 10000;
const MAX_BULK_TOKENS = 20;

function notAuthorized(res) {
  sendJson(res, 401, { error: 'Not authorized' });
}

function badRequest(res, text) {
  sendJson(res, 400, { error: text });
}

function intList(value) {
  if (!Array.isArray(value)) return null;
  const list = value.map((v) => (typeof v === 'string' && /^-?\d+$/.test(v) ? Number(v) : v));
  return list.every(Number.isInteger) ? list : null;
}

function stringList(value) {
  return Array.isArray(value) && value.every((v) => typeof v === 'string') ? value : null;
}

// POST device/load-qel: one page of the devices in scope that pass the filters.
// servedPageSize, from a failure rule, replaces the page size asked for.
function loadDevices(state, account, body, res, servedPageSize) {
  const search = isObject(body) && isObject(body.search) ? body.search : null;
  if (!search) return badRequest(res, 'search is required');
  const attributes = isObject(search.attributes) ? search.attributes : {};
  const pagination = isObject(search.pagination) ? search.pagination : {};
  const pageSize = pagination.pageSize;
  const currentPage = pagination.currentPage ?? 0;
  if (!Number.isInteger(pageSize) || pageSize < 1 || pageSize > MAX_PAGE_SIZE)
    return badRequest(res, `pagination.pageSize must be an integer from 1 to ${MAX_PAGE_SIZE}`);
  if (!Number.isInteger(currentPage) || currentPage < 0) return badRequest(res, 'pagination.currentPage must be a whole number');

  let osTypes = null;
  if (attributes.os_type !== undefined) {
    osTypes = isObject(attributes.os_type) ? stringList(attributes.os_type.value) : null;
    if (!osTypes) return badRequest(res, 'os_type.value must be a list of texts');
  }
  let companyIds = null;
  if (attributes.companies !== undefined) {
    companyIds = isObject(attributes.companies) ? intList(attributes.companies.value) : null;
    if (!companyIds) return badRequest(res, 'companies.value must be a list of ids');
  }
  let groupIds = null;
  if (attributes.groupIds !== undefined) {
    groupIds = isObject(attributes.groupIds) ? intList(attributes.groupIds.value) : null;
    if (!groupIds) return badRequest(res, 'groupIds.value must be a list of ids');
  }
  const sort = isObject(search.sort) && search.sort.id === 'asc' ? 'asc' : 'desc';

  const matching = state.sortedDevices.filter((d) =>
    state.inScope(account, d) &&
    (!osTypes || osTypes.includes(String(d.portal.os_type))) &&
    (!companyIds || companyIds.includes(d.portal.company.id)) &&
    (!groupIds || groupIds.includes(d.groupId)));
  if (sort === 'asc') matching.reverse();
  const served = servedPageSize ?? pageSize;
  const start = currentPage * served;
  const data = matching.slice(start, start + served).map((d) => state.deviceJson(d)).join(',');
  const pageInfo = JSON.stringify({ itemCount: matching.length, pageSize: served, currentPage });
  send(res, 200, `{"data":[${data}],"pagination":${pageInfo}}`, 'application/json');
}

// POST device/bulk-info-qel: the requested devices that exist and are in scope,
// with "info" echoing the requested tokens (a missing one was removed).
function bulkInfo(state, account, body, res) {
  const tokens = isObject(body) ? stringList(body.mdmTokens) : null;
  if (!tokens) return badRequest(res, 'mdmTokens must be a list of texts');
  if (tokens.length > MAX_BULK_TOKENS) return badRequest(res, `at most ${MAX_BULK_TOKENS} tokens`);
  const data = tokens.map((t) => state.devicesByToken.get(t)).filter((d) => d && state.inScope(account, d)).map((d) => d.portal);
  sendJson(res, 200, { status: 'SUCCESS', data, info: tokens });
}

function treeNodes(state, account, onlyIds) {
  return state.fixture.companies
    .filter((c) => state.companyInScope(account, c.id) && (!onlyIds || onlyIds.includes(c.id)))
    .map((c) => ({
      extraData: { id: c.id, name: c.name, nodeType: 1 },
      nodes: (c.groups || []).filter((g) => state.groupInScope(account, g.id))
        .map((g) => ({ extraData: { id: g.id, name: g.name, nodeType: 2, companyId: c.id } })),
    }));
}

function companyTree(state, account, body, res) {
  let ids = null;
  if (isObject(body) && body.companyIds !== undefined) {
    ids = intList(body.companyIds);
    if (!ids) return badRequest(res, 'companyIds must be a list of ids');
  } else if (body !== null && !isObject(body)) {
    return badRequest(res, 'body must be a JSON object');
  }
  sendJson(res, 200, { treeNodes: treeNodes(state, account, ids) });
}

function groupTokens(state, account, url, res) {
  const id = url.searchParams.get('id');
  if (id === null || !/^\d+$/.test(id)) return badRequest(res, 'id must be a group id');
  const groupId = Number(id);
  if (!state.groupInScope(account, groupId)) return sendJson(res, 403, { error: 'Forbidden' });
  sendJson(res, 200, { data: state.sortedDevices.filter((d) => d.groupId === groupId).map((d) => d.portal.mdm_token) });
}

function companyList(state, account, raw, res) {
  const form = new URLSearchParams(raw.toString('utf8'));
  const text = form.get('page-size');
  const pageSize = text !== null && /^\d+$/.test(text) ? Number(text) : 20;
  const companies = state.fixture.companies.filter((c) => state.companyInScope(account, c.id));
  sendJson(res, 200, {
    search: { page: 1, page_size: pageSize, total: companies.length },
    data: companies.slice(0, pageSize).map((c) => ({ id: c.id, name: c.name })),
  });
}

function tokensByCompany(state, account, body, res) {
  const ids = isObject(body) ? intList(body.companyIds) : null;
  if (!ids) return badRequest(res, 'companyIds must be a list of ids');
  const tokens = {};
  for (const d of state.sortedDevices)
    if (ids.includes(d.portal.company.id) && state.inScope(account, d)) tokens[d.portal.mdm_token] = { id: d.portal.id };
  sendJson(res, 200, { data: { model: { tokens } } });
}

function takeoverLinks(state, account, body, res, scheme) {
  const reply = {};
  if (scheme === 'fenn') {
    const tokens = isObject(body) ? stringList(body.mdmTokens) : null;
    if (!tokens) return badRequest(res, 'mdmTokens must be a list of texts');
    for (const t of tokens) reply[t] = linkEntry(state, account, state.devicesByToken.get(t), scheme);
  } else {
    const ids = isObject(body) ? intList(body.deviceIds) : null;
    if (!ids) return badRequest(res, 'deviceIds must be a list of ids');
    for (const id of ids) reply[String(id)] = linkEntry(state, account, state.devicesById.get(id), scheme);
  }
  sendJson(res, 200, reply);
}

// Sign-in with login and password on this portal: the answer's own "status"
// tells success (200) from refused (400 missing fields, 403 wrong credentials).
function authenticate(state, portal, body, res) {
  if (!isObject(body) || typeof body.username !== 'string' || typeof body.password !== 'string' || !body.username)
    return sendJson(res, 200, { status: 400, errors: { username: 'Username and password are required' } });
  const account = state.fixture.accounts.find((a) => a.kind === 'morva' && a.portal === portal && a.username === body.username);
  if (!account || account.password !== body.password)
    return sendJson(res, 200, { status: 403, errors: { credentials: 'Bad credentials' } });
  const sessionId = state.openSession(account, 1, portal);
  sendJson(res, 200, { status: 200, sessionId, userId: account.userId });
}

function tokenInfo(state, portal, req, url, res) {
  const token = url.searchParams.get('token') || '';
  const session = state.session(token, req.headers['x-auth-type'] ?? '', portal);
  if (!session) return sendJson(res, 401, { error: 'Invalid token' });
  const a = session.account;
  sendJson(res, 200, a.kind === 'morva'
    ? { userId: a.userId, username: a.username, authType: 1 }
    : { userId: a.morvaUserId, username: a.email, authType: 2 });
}

const AUTHORIZED_ROUTES = {
  'POST /device/load-qel': (s, a, ctx) => loadDevices(s, a, ctx.json, ctx.res, ctx.pageSize),
  'POST /device/bulk-info-qel': (s, a, ctx) => bulkInfo(s, a, ctx.json, ctx.res),
  'POST /structure/device-company-groups-tree': (s, a, ctx) => companyTree(s, a, ctx.json, ctx.res),
  'GET /device-group/assigned-device-mdm-tokens-list': (s, a, ctx) => groupTokens(s, a, ctx.url, ctx.res),
  'POST /company/list': (s, a, ctx) => companyList(s, a, ctx.raw, ctx.res),
  'POST /device/tokens-by-company': (s, a, ctx) => tokensByCompany(s, a, ctx.json, ctx.res),
  'POST /web-rtc/fenn': (s, a, ctx) => takeoverLinks(s, a, ctx.json, ctx.res, 'fenn'),
  'POST /web-rtc/qel': (s, a, ctx) => takeoverLinks(s, a, ctx.json, ctx.res, 'qel'),
};

function handle(state, portal, ctx) {
  const { req, res, url } = ctx;
  const path = url.pathname;
  if (path === '/' && req.method === 'GET') return sendHtml(res, 200, `${portal} portal`, 'Device management portal.');
  if (!path.startsWith(`${API}/`)) return sendJson(res, 404, { error: 'Not found' });
  const route = `${req.method} ${path.slice(API.length)}`;

  if (route === 'POST /auth/authenticate') {
    if (ctx.json === undefined) return sendJson(res, 200, { status: 400, errors: { body: 'Body is not JSON' } });
    return authenticate(state, portal, ctx.json, res);
  }
  if (route === 'GET /auth/info') return tokenInfo(state, portal, req, url, res);

  const handler = AUTHORIZED_ROUTES[route];
  if (!handler) return sendJson(res, 404, { error: 'Not found' });
  const session = state.session(req.headers['x-auth-token'] || '', req.headers['x-auth-type'] ?? '', portal);
  if (!session) return notAuthorized(res);
  if (ctx.json === undefined && route !== 'POST /company/list') return badRequest(res, 'body is not JSON');
  return handler(state, session.account, ctx);
}

module.exports = { handle, treeNodes };
