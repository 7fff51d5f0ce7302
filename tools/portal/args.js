'use strict';
// "--name value" and "--flag" arguments into an object; unknown names are refused.

function parseArgs(argv, known) {
  const options = {};
  for (let i = 0; i < argv.length; ++i) {
    const name = argv[i].replace(/^--/, '');
    if (!argv[i].startsWith('--') || !(name in known)) throw new Error(`unknown argument ${argv[i]}`);
    if (known[name] === 'flag') {
      options[name] = true;
    } else {
      if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
      const value = argv[++i];
      options[name] = known[name] === 'int' ? Number.parseInt(value, 10) : value;
      if (known[name] === 'int' && !Number.isInteger(options[name])) throw new Error(`${argv[i - 1]} needs a number`);
    }
  }
  return options;
}

module.exports = { parseArgs };
