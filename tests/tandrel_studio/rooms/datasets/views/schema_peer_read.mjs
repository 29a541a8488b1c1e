// Reads one Arrow IPC schema (a stream that may end after its schema
// message) with the apache-arrow package and prints its fields: name,
// nullability, metadata, the package's type text and the child fields.
//
//   node schema_peer_read.mjs FILE   →   [{"name", "nullable", "metadata", "type", "children"}, ...]

import * as A from 'apache-arrow';
import { readFileSync } from 'node:fs';

function fieldJson(field) {
  return {
    name: field.name,
    nullable: field.nullable,
    metadata: Object.fromEntries(field.metadata),
    type: String(field.type),
    children: (field.type.children || []).map(fieldJson),
  };
}

const reader = A.RecordBatchReader.from(readFileSync(process.argv[2]));
reader.open();
console.log(JSON.stringify(reader.schema.fields.map(fieldJson)));
