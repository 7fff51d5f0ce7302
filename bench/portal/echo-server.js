#!/usr/bin/env node
'use strict';
// The baseline: a bare HTTPS server that answers every request with its body,
// or with as many bytes as the header "x-answer-size" asks for.
//   echo-server.js CERT_DIR
const fs = require('fs');
const https = require('https');
const path = require('path');

const dir = process.argv[2];
const server = https.createServer({
  cert: fs.readFileSync(path.join(dir, 'server.crt')),
  key: fs.readFileSync(path.join(dir, 'server.key')),
}, (req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const size = Number(req.headers['x-answer-size']);
    const body = Number.isInteger(size) && size > 0 ? Buffer.alloc(size, 0x20) : Buffer.concat(chunks);
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length });
    res.end(body);
  });
});
server.listen(0, '127.0.0.1', () => console.log(`echo listening on 127.0.0.1:${server.address().port}`));
process.on('SIGTERM', () => process.exit(0));
