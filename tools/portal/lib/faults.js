'use strict';
// Failure rules: a request matching a rule's path (and host, method and device
// page, when given) gets the rule's misbehaviour instead of, or before, its
// normal answer.

const { isObject } = require('./http');

const KINDS = ['status', 'empty', 'nonJson', 'contentType', 'delay', 'hang', 'reset', 'patch', 'pageSize'];

// Checks and normalises a rule; throws with a readable reason.
function parseRule(value) {
  if (!isObject(value)) throw new Error('a rule is a JSON object');
  if (typeof value.path !== 'string' || !value.path.startsWith('/')) throw new Error('"path" must start with "/"');
  if (!KINDS.includes(value.kind)) throw new Error(`"kind" must be one of ${KINDS.join(', ')}`);
  const rule = {
    path: value.path,
    host: typeof value.host === 'string' ? value.host.toLowerCase() : null,
    method: typeof value.method === 'string' ? value.method.toUpperCase() : null,
    kind: value.kind,
    // 0 means every matching request; otherwise that many, then the rule goes.
    times: value.times === undefined ? 1 : value.times,
    status: value.status === undefined ? 200 : value.status,
    body: value.body === undefined ? null : String(value.body),
    contentType: value.contentType === undefined ? null : String(value.contentType),
    delayMs: value.delayMs === undefined ? 0 : value.delayMs,
    // Only pages of a device search from this one on ("currentPage" of the body).
    fromPage: value.fromPage === undefined ? null : value.fromPage,
    // For 'patch': top-level members put into the normal JSON answer (null removes one).
    json: value.json === undefined ? null : value.json,
    // For 'pageSize': device-search pages of this many devices, whatever the request asked for.
    pageSize: value.pageSize === undefined ? null : value.pageSize,
  };
  if (!Number.isInteger(rule.times) || rule.times < 0) throw new Error('"times" must be a whole number (0: persistent)');
  if (!Number.isInteger(rule.status) || rule.status < 100 || rule.status > 599) throw new Error('"status" must be an HTTP status');
  if (!Number.isInteger(rule.delayMs) || rule.delayMs < 0 || rule.delayMs > 600000) throw new Error('"delayMs" must be 0 to 600000');
  if (rule.kind === 'delay' && rule.delayMs === 0) throw new Error('a delay needs "delayMs"');
  if (rule.fromPage !== null && (!Number.isInteger(rule.fromPage) || rule.fromPage < 0))
    throw new Error('"fromPage" must be a whole number');
  if (rule.kind === 'patch' && !isObject(rule.json)) throw new Error('a patch needs a "json" object');
  if (rule.kind === 'pageSize' && (!Number.isInteger(rule.pageSize) || rule.pageSize < 1))
    throw new Error('a pageSize rule needs a "pageSize" of at least 1');
  return rule;
}

function currentPage(json) {
  const page = isObject(json) && isObject(json.search) && isObject(json.search.pagination)
    ? json.search.pagination.currentPage : undefined;
  return Number.isInteger(page) ? page : 0;
}

// The first rule for this request, used up by one when it is not persistent.
function take(rules, host, method, path, json) {
  const index = rules.findIndex((r) => r.path === path && (!r.host || r.host === host) &&
    (!r.method || r.method === method) && (r.fromPage === null || currentPage(json) >= r.fromPage));
  if (index < 0) return null;
  const rule = rules[index];
  if (rule.times > 0 && --rule.times === 0) rules.splice(index, 1);
  return rule;
}

module.exports = { KINDS, parseRule, take };
