'use strict';
// Small helpers shared by the route handlers: bounded body reading and replies.

const BODY_LIMIT = 1024 * 1024;

class BodyTooLarge extends Error {}

function readBody(req, limit = BODY_LIMIT) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let failed = false;
    req.on('data', (chunk) => {
      if (failed) return;
      size += chunk.length;
      if (size > limit) {
        failed = true;
        reject(new BodyTooLarge(`body larger than ${limit} bytes`));
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => { if (!failed) resolve(Buffer.concat(chunks)); });
    req.on('error', (err) => { if (!failed) { failed = true; reject(err); } });
  });
}

function send(res, status, body, contentType) {
  const payload = Buffer.isBuffer(body) ? body : Buffer.from(body ?? '', 'utf8');
  const headers = { 'Content-Length': payload.length };
  if (contentType) headers['Content-Type'] = contentType;
  res.writeHead(status, headers);
  res.end(payload);
}

// Portal replies carry exactly "application/json": the console compares the whole header.
function sendJson(res, status, value) {
  send(res, status, JSON.stringify(value), 'application/json');
}

function sendHtml(res, status, title, text) {
  const escape = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  send(res, status,
    `<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>${escape(title)}</title></head>` +
    `<body><h1>${escape(title)}</h1><p>${escape(text)}</p></body></html>\n`,
    'text/html; charset=utf-8');
}

// Parses a JSON request body; null for an empty body, undefined for text that is not JSON.
function parseJson(buffer) {
  if (buffer.length === 0) return null;
  try {
    return JSON.parse(buffer.toString('utf8'));
  } catch {
    return undefined;
  }
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

module.exports = { BODY_LIMIT, BodyTooLarge, readBody, send, sendJson, sendHtml, parseJson, isObject };
