// Independent readings of what the usage page writes: the report lines as
// d3-dsv parses them, numbers as Intl.NumberFormat lays them out for en-US,
// and a query value as URLSearchParams encodes it.
import { tsvParseRows } from 'd3-dsv';
import { readFileSync } from 'node:fs';

const mode = process.argv[2];
const input = readFileSync(0, 'utf8');
if (mode === 'tsv') {
  process.stdout.write(JSON.stringify({ bom: input.charCodeAt(0) === 0xfeff, rows: tsvParseRows(input) }));
} else if (mode === 'numbers') {
  const decimal = new Intl.NumberFormat('en-US', { maximumFractionDigits: 3 });
  const amount = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const values = JSON.parse(input);
  process.stdout.write(JSON.stringify(values.map((v) => ({ decimal: decimal.format(v), amount: amount.format(v) }))));
} else if (mode === 'query') {
  process.stdout.write(new URLSearchParams({ p: input }).toString());
} else {
  process.stderr.write('unknown mode ' + mode);
  process.exit(2);
}
