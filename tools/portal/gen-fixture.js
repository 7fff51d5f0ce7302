#!/usr/bin/env node
'use strict';
// Writes a fixture (companies, groups, devices, accounts) as JSON.
//   gen-fixture.js [--devices N] [--other-os-devices N] [--companies N] [--groups N]
//                  [--seed TEXT] [--morva-domain D] [--zelo-domain D] [--turn-params T] [--out FILE]

const fs = require('fs');
const { parseArgs } = require('./args');
const { generate } = require('./lib/fixture');

try {
  const args = parseArgs(process.argv.slice(2), {
    devices: 'int', 'other-os-devices': 'int', companies: 'int', groups: 'int', seed: 'text',
    'morva-domain': 'text', 'zelo-domain': 'text', 'turn-params': 'text', out: 'text',
  });
  const fixture = generate({
    devices: args.devices,
    otherOsDevices: args['other-os-devices'],
    companies: args.companies,
    groupsPerCompany: args.groups,
    seed: args.seed,
    morvaDomain: args['morva-domain'],
    zeloDomain: args['zelo-domain'],
    turnParams: args['turn-params'],
  });
  const text = `${JSON.stringify(fixture, null, 1)}\n`;
  if (args.out) fs.writeFileSync(args.out, text);
  else process.stdout.write(text);
} catch (err) {
  console.error(`gen-fixture: ${err.message}`);
  process.exit(2);
}
