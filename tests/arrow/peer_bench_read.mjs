// Times apache-arrow reading an IPC stream file: tableFromIPC alone, and
// then every cell (list cells and their items too); the best of three runs.
//
//   node peer_bench_read.mjs FILE   →   {"decodeSeconds", "cellsSeconds"}

import * as A from 'apache-arrow';
import { readFileSync } from 'node:fs';

const bytes = readFileSync(process.argv[2]);
let decodeSeconds = Infinity;
let cellsSeconds = Infinity;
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
  decodeSeconds = Math.min(decodeSeconds, Number(decoded - start) / 1e9);
  cellsSeconds = Math.min(cellsSeconds, Number(done - start) / 1e9);
}
process.stdout.write(JSON.stringify({ decodeSeconds, cellsSeconds, touched }));
