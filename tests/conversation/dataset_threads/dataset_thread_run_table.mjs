// Writes one agent run as a dataset thread's table, with the apache-arrow
// package: argv[2] is a JSON list of rows {item_id, sequence, timestamp_us,
// turn_id, data} (data an object, written as JSON text). Prints
// {"schema": base64, "batches": [base64]}.

import * as A from 'apache-arrow';

const rows = JSON.parse(process.argv[2]);
const b64 = (u8) => Buffer.from(u8).toString('base64');
const timestampType = new A.Timestamp(A.TimeUnit.MICROSECOND, 'UTC');
const schema = new A.Schema([
  new A.Field('item_id', new A.Utf8(), true),
  new A.Field('sequence', new A.Int64(), true),
  new A.Field('timestamp', timestampType, true),
  new A.Field('turn_id', new A.Utf8(), true),
  new A.Field('data', new A.Utf8(), true),
]);
const columns = [
  A.vectorFromArray(rows.map((r) => r.item_id), new A.Utf8()),
  A.vectorFromArray(rows.map((r) => BigInt(r.sequence)), new A.Int64()),
  A.makeVector({ type: timestampType, data: new BigInt64Array(rows.map((r) => BigInt(r.timestamp_us))) }),
  A.vectorFromArray(rows.map((r) => r.turn_id ?? null), new A.Utf8()),
  A.vectorFromArray(rows.map((r) => JSON.stringify(r.data)), new A.Utf8()),
];
const batch = new A.RecordBatch(schema, A.makeData({
  type: new A.Struct(schema.fields),
  length: rows.length,
  nullCount: 0,
  children: columns.map((c) => c.data[0]),
}));
const writer = new A.RecordBatchStreamWriter();
writer.write(batch);
writer.finish();
const schemaWriter = new A.RecordBatchStreamWriter();
schemaWriter.reset(undefined, schema);
schemaWriter.finish();
process.stdout.write(JSON.stringify({ schema: b64(schemaWriter.toUint8Array(true)), batches: [b64(writer.toUint8Array(true))] }));
