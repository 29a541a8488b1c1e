// Validates document JSON files against a document schema with ajv (JSON
// Schema draft 2020-12), an independent validator. Usage:
//   node document_schema_ajv.js <dir>
// <dir>/schema.json is the schema; every other .json file is a document.
// Prints {"<file>": true|false, ...}; exits non-zero when the schema does not
// compile.
'use strict';
const fs = require('fs');
const path = require('path');
const Ajv2020 = require('ajv/dist/2020');

const dir = process.argv[2];
const schema = JSON.parse(fs.readFileSync(path.join(dir, 'schema.json'), 'utf8'));
// "$root_tag_ref" is the schema's own keyword, and types without a
// description write "description": null, which the meta-schema (wanting a
// string) refuses; everything else is standard, so the schema is not checked
// against the meta-schema but still compiled strictly.
const ajv = new Ajv2020({ strict: true, validateSchema: false });
ajv.addKeyword('$root_tag_ref');
const validate = ajv.compile(schema);
const verdicts = {};
for (const file of fs.readdirSync(dir).sort()) {
  if (file === 'schema.json' || !file.endsWith('.json')) continue;
  verdicts[file] = validate(JSON.parse(fs.readFileSync(path.join(dir, file), 'utf8')));
}
process.stdout.write(JSON.stringify(verdicts));
