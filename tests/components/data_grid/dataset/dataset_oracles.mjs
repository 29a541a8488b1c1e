// Reads what the dataset grid produced with independent implementations.
//   node dataset_oracles.mjs tsv       < text  → the rows d3-dsv parses, as JSON
//   node dataset_oracles.mjs data-url  < url   → {"mimeType", "body"} as data-urls reads it

import { tsvParseRows } from 'd3-dsv';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const parseDataURL = require('data-urls');

const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const input = Buffer.concat(chunks).toString('utf8');

if (process.argv[2] === 'tsv') {
  process.stdout.write(JSON.stringify(tsvParseRows(input)));
} else if (process.argv[2] === 'data-url') {
  const parsed = parseDataURL(input);
  process.stdout.write(JSON.stringify(parsed === null ? null : {
    mimeType: parsed.mimeType.essence,
    body: Buffer.from(parsed.body).toString('utf8'),
  }));
} else {
  process.exit(2);
}
