// Writes the Arrow IPC streams that the dataset tests serve as another
// implementation would: a schema-only stream and two record-batch streams of
// one table, written with the apache-arrow package, with the rows our reader
// must give in the JSON form of our cell values. Prints one JSON object:
//   {"schema": base64, "batches": [base64, ...], "rows": [{column: cell}, ...]}

import * as A from 'apache-arrow';

const b64 = (u8) => Buffer.from(u8).toString('base64');
const big = (v) => ({ $bigint: String(v) });
const ts = (v) => ({ $timestamp: v, unit: 'millisecond', timezone: 'UTC' });

const schema = new A.Schema([
  new A.Field('id', new A.Utf8(), false),
  new A.Field('n', new A.Int64(), true),
  new A.Field('at', new A.Timestamp(A.TimeUnit.MILLISECOND, 'UTC'), true),
  new A.Field('data', new A.Binary(), true),
  new A.Field('tags', new A.List(new A.Field('item', new A.Utf8(), true)), true),
  new A.Field('score', new A.Float64(), true),
]);

// Each batch: [id, n, at (ms), data, tags, score]
const batches = [
  [['img-1', 1n, 1704164645678, new Uint8Array([1, 2, 3]), ['a', 'b'], 0.5],
   ['img-2', null, null, null, [], null]],
  [['it\'s "quoted"', -(2n ** 63n), 0, new Uint8Array([]), null, -1.25]],
];

function streamOf(rows) {
  const column = (i, type) => A.vectorFromArray(rows.map((r) => r[i]), type);
  const batch = new A.RecordBatch(schema, A.makeData({
    type: new A.Struct(schema.fields),
    length: rows.length,
    nullCount: 0,
    children: schema.fields.map((f, i) => column(i, f.type).data[0]),
  }));
  const writer = new A.RecordBatchStreamWriter();
  writer.write(batch);
  writer.finish();
  return writer.toUint8Array(true);
}

const schemaWriter = new A.RecordBatchStreamWriter();
schemaWriter.reset(undefined, schema);
schemaWriter.finish();

const rows = batches.flat().map(([id, n, at, data, tags, score]) => ({
  id,
  n: n === null ? null : big(n),
  at: at === null ? null : ts(at),
  data: data === null ? null : { $bytes: b64(data) },
  tags,
  score,
}));

process.stdout.write(JSON.stringify({
  schema: b64(schemaWriter.toUint8Array(true)),
  batches: batches.map((b) => b64(streamOf(b))),
  rows,
}));
