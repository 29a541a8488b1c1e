// Reads YAML service specifications with the npm "yaml" package, an
// independent YAML reader, and prints one JSON line per file named on the
// command line: {"file": ..., "json": <the document as JSON>}.
'use strict';
const fs = require('fs');
const YAML = require('yaml');

for (const file of process.argv.slice(2)) {
  const json = YAML.parse(fs.readFileSync(file, 'utf8'));
  process.stdout.write(JSON.stringify({ file, json }) + '\n');
}
