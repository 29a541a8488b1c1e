// Writes, with the apache-arrow package, the schemas whose fields decide
// the default query's columns and limit. Prints {"<case>": base64, ...}.

import * as A from 'apache-arrow';

const meta = (entries) => new Map(Object.entries(entries));
const schemaOf = (fields) => Buffer.from(A.tableToIPC(new A.Table(new A.Schema(fields)), 'stream')).toString('base64');

console.log(JSON.stringify({
  binaryOnly: schemaOf([
    new A.Field('blob', new A.Binary(), true),
    new A.Field('coded', new A.Dictionary(new A.Binary(), new A.Int32()), true),
    new A.Field('digest', new A.FixedSizeBinary(4), true),
  ]),
  image: schemaOf([
    new A.Field('id', new A.Int64(), false),
    new A.Field('thumb', new A.Binary(), true, meta({ 'content-type': ' Image/PNG ' })),
    new A.Field('blob', new A.Binary(), true),
  ]),
  textImage: schemaOf([
    new A.Field('url', new A.Utf8(), true, meta({ 'content-type': 'image/png' })),
    new A.Field('current_date', new A.Utf8(), true),
  ]),
}));
