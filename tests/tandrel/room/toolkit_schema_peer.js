// Judges (schema, value) pairs with ajv, a validator independent of the one
// the client uses, so that a test can compare verdicts. Reads a JSON file
// holding [{"schema": ..., "value": ...}, ...] and prints a JSON list of
// booleans, one per pair.
'use strict';
const fs = require('fs');
const Ajv = require('ajv');

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const ajv = new Ajv({ strict: false, allErrors: false });
const verdicts = cases.map(({ schema, value }) => ajv.validate(schema, value));
process.stdout.write(JSON.stringify(verdicts));
