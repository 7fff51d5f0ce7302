#!/usr/bin/env node
'use strict';
// Runs the portal stand-in on 127.0.0.1 until SIGINT or SIGTERM.
//   portal.js --cert-dir DIR [--fixture FILE | --devices N] [--port N]
// DIR holds server.crt and server.key (tools/tls/make-certs.sh). Prints
// "portal listening on 127.0.0.1:PORT" once it accepts connections.

const fs = require('fs');
const path = require('path');
const { parseArgs } = require('./args');
const { start } = require('./lib/server');
const { generate } = require('./lib/fixture');

async function main() {
  const args = parseArgs(process.argv.slice(2), { 'cert-dir': 'text', fixture: 'text', devices: 'int', port: 'int' });
  if (!args['cert-dir']) throw new Error('--cert-dir is required');
  const fixture = args.fixture ? JSON.parse(fs.readFileSync(args.fixture, 'utf8')) : generate({ devices: args.devices ?? 12 });
  const portal = await start({
    fixture,
    cert: fs.readFileSync(path.join(args['cert-dir'], 'server.crt')),
    key: fs.readFileSync(path.join(args['cert-dir'], 'server.key')),
    port: args.port ?? 0,
  });
  console.log(`portal listening on 127.0.0.1:${portal.port}`);
  const stop = () => portal.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

main().catch((err) => {
  console.error(`portal: ${err.message}`);
  process.exit(2);
});
