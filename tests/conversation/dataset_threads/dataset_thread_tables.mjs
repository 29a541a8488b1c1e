// Writes dataset-thread tables as another implementation would, with the
// apache-arrow package: the same rows with the "timestamp" column in
// seconds, milliseconds, microseconds and nanoseconds ("data" as JSON text),
// and once more with "data" as a struct. Prints one JSON object:
//   {"tables": [{"name", "schema": base64, "batches": [base64, ...]}, ...]}

import * as A from 'apache-arrow';

const b64 = (u8) => Buffer.from(u8).toString('base64');
const SECOND = 1700000000n;

// [item_id, sequence, seconds after SECOND, turn_id, data]
const rows = [
  ['u1', 1n, 0n, 't1', { kind: 'message', role: 'user', text: 'Hi there' }],
  ['a1', 2n, 1n, 't1', { kind: 'message', text: 'Hello', sender_name: 'Bot' }],
  ['tc', 3n, 2n, 't1', { kind: 'tool_call', tool: 'lookup', status: 'completed',
                        arguments: '{"path":"notes.txt"}', argument_delta_bytes: 2048n }],
  ['', 4n, 3n, null, { kind: 'message', text: 'no item' }],
  ['bad', 5n, 4n, null, null],
];

const units = [
  ['s', A.TimeUnit.SECOND, 1n],
  ['ms', A.TimeUnit.MILLISECOND, 1000n],
  ['us', A.TimeUnit.MICROSECOND, 1000000n],
  ['ns', A.TimeUnit.NANOSECOND, 1000000000n],
];

const json = (value) => JSON.stringify(value, (_, v) => (typeof v === 'bigint' ? Number(v) : v));

const dataStruct = new A.Struct([
  new A.Field('kind', new A.Utf8(), true),
  new A.Field('role', new A.Utf8(), true),
  new A.Field('text', new A.Utf8(), true),
  new A.Field('sender_name', new A.Utf8(), true),
  new A.Field('tool', new A.Utf8(), true),
  new A.Field('status', new A.Utf8(), true),
  new A.Field('arguments', new A.Utf8(), true),
  new A.Field('argument_delta_bytes', new A.Int64(), true),
]);

function table(name, unit, scale, structData) {
  const timestampType = new A.Timestamp(unit, 'UTC');
  const dataType = structData ? dataStruct : new A.Utf8();
  const schema = new A.Schema([
    new A.Field('item_id', new A.Utf8(), true),
    new A.Field('sequence', new A.Int64(), true),
    new A.Field('timestamp', timestampType, true),
    new A.Field('turn_id', new A.Utf8(), true),
    new A.Field('data', dataType, true),
  ]);
  const dataOf = (d) => {
    if (d === null) return structData ? null : 'not json';
    if (!structData) return json(d);
    return Object.fromEntries(dataStruct.children.map((f) => [f.name, d[f.name] ?? null]));
  };
  // Timestamps go in as the column's integer count of units.
  const columns = [
    A.vectorFromArray(rows.map((r) => r[0]), new A.Utf8()),
    A.vectorFromArray(rows.map((r) => r[1]), new A.Int64()),
    A.makeVector({ type: timestampType, data: new BigInt64Array(rows.map((r) => (SECOND + r[2]) * scale)) }),
    A.vectorFromArray(rows.map((r) => r[3]), new A.Utf8()),
    A.vectorFromArray(rows.map((r) => dataOf(r[4])), dataType),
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
  return { name, schema: b64(schemaWriter.toUint8Array(true)), batches: [b64(writer.toUint8Array(true))] };
}

const tables = units.map(([suffix, unit, scale]) => table(`thread_${suffix}`, unit, scale, false));
tables.push(table('thread_struct', A.TimeUnit.MILLISECOND, 1000n, true));
process.stdout.write(JSON.stringify({ tables }));
