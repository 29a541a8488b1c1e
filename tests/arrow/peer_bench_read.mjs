// Times apache-arrow reading an IPC stream file: tableFromIPC alone, then
// every cell (list cells and their items too), and typed-array scans of single
// columns of the decoded table (the package's fastest way to read a column:
// the values array of each batch, with the validity bitmap where the column
// has nulls); the best of three runs each.
//
//   node peer_bench_read.mjs FILE
//     →  {"decodeSeconds", "cellsSeconds", "scanSeconds": {column name: seconds}}

import * as A from 'apache-arrow';
import { readFileSync } from 'node:fs';

const bytes = readFileSync(process.argv[2]);
const seconds = (from, to) => Number(to - from) / 1e9;

// Sums a column's values: int64 values arrive as BigInt, so they are summed
// as BigInt, as a caller of the package has to.
function scan(table, name) {
  let sum = 0;
  let big = 0n;
  for (const batch of table.batches) {
    for (const data of batch.getChild(name).data) {
      const values = data.values;
      const bitmap = data.nullCount > 0 ? data.nullBitmap : null;
      if (values instanceof BigInt64Array) {
        for (let i = 0; i < data.length; i++) {
          if (!bitmap || (bitmap[i >> 3] >> (i & 7)) & 1) big += values[i];
        }
      } else {
        for (let i = 0; i < data.length; i++) {
          if (!bitmap || (bitmap[i >> 3] >> (i & 7)) & 1) sum += values[i];
        }
      }
    }
  }
  return sum + Number(big & 1n);
}

let decodeSeconds = Infinity;
let cellsSeconds = Infinity;
const scanSeconds = {};
let touched = 0;
for (let run = 0; run < 3; run++) {
  const start = process.hrtime.bigint();
  const table = A.tableFromIPC(bytes);
  const decoded = process.hrtime.bigint();
  for (const batch of table.batches) {
    for (let c = 0; c < batch.numCols; c++) {
      const column = batch.getChildAt(c);
      for (let i = 0; i < column.length; i++) {
        const value = column.get(i);
        if (value !== null && typeof value === 'object' && typeof value.get === 'function') {
          for (let k = 0; k < value.length; k++) touched += value.get(k) === null ? 0 : 1;
        } else {
          touched += value === null ? 0 : 1;
        }
      }
    }
  }
  const done = process.hrtime.bigint();
  decodeSeconds = Math.min(decodeSeconds, seconds(start, decoded));
  cellsSeconds = Math.min(cellsSeconds, seconds(start, done));
  for (const field of table.schema.fields) {
    if (!A.DataType.isInt(field.type) && !A.DataType.isFloat(field.type)) continue;
    const from = process.hrtime.bigint();
    touched += scan(table, field.name) === 0.5 ? 1 : 0;
    const took = seconds(from, process.hrtime.bigint());
    scanSeconds[field.name] = Math.min(scanSeconds[field.name] ?? Infinity, took);
  }
}
process.stdout.write(JSON.stringify({ decodeSeconds, cellsSeconds, scanSeconds, touched }));
