// Writes, with the apache-arrow package, the schema of a table whose fields
// mark their content in metadata as other writers do, and one batch of its
// rows. Prints {"schema": base64, "batch": base64}.

import * as A from 'apache-arrow';

const b64 = (u8) => Buffer.from(u8).toString('base64');
const meta = (entries) => new Map(Object.entries(entries));
const utf8 = new TextEncoder();

const fields = [
  new A.Field('name', new A.Utf8(), true),
  new A.Field('doc', new A.Utf8(), true, meta({ 'content-type': 'application/json' })),
  new A.Field('payload', new A.Binary(), true, meta({ 'ARROW:extension:name': '  JSONB ' })),
  new A.Field('events', new A.Utf8(), true, meta({ 'content-type': 'Application/X-NDJSON' })),
  new A.Field('linked', new A.Utf8(), true, meta({ 'content-type': 'application/ld+json' })),
  new A.Field('typed', new A.Utf8(), true, meta({ 'content-type': 'application/json; charset=utf-8' })),
  new A.Field('thumb', new A.Binary(), true, meta({ 'content-type': ' IMAGE/PNG ' })),
  new A.Field('blob', new A.Binary(), true),
  new A.Field('coded', new A.Dictionary(new A.Binary(), new A.Int32()), true),
  new A.Field('digest', new A.FixedSizeBinary(4), true),
  new A.Field('n', new A.Int64(), true),
];
const schema = new A.Schema(fields);

const rows = [
  ['first', '{"a": [1, 2]}', utf8.encode('{"b": true}'), '{"x":1}', '{}', 'not json',
    new Uint8Array([0x89, 0x50, 0x4e, 0x47]), new Uint8Array([1, 2]), new Uint8Array([3]), new Uint8Array([1, 2, 3, 4]), 7n],
];

const column = (i) => A.vectorFromArray(rows.map((r) => r[i]), fields[i].type);
const batch = new A.RecordBatch(schema, A.makeData({
  type: new A.Struct(fields),
  length: rows.length,
  nullCount: 0,
  children: fields.map((f, i) => column(i).data[0]),
}));
const writer = new A.RecordBatchStreamWriter();
writer.write(batch);
writer.finish();

const schemaWriter = new A.RecordBatchStreamWriter();
schemaWriter.reset(undefined, schema);
schemaWriter.finish();

process.stdout.write(JSON.stringify({
  schema: b64(schemaWriter.toUint8Array(true)),
  batch: b64(writer.toUint8Array(true)),
}));
