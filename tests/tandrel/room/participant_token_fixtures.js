// Mints participant tokens with jsonwebtoken and decodes them with jwt-decode,
// an independent reader. Prints one JSON line per token to stdout:
// {"token": ..., "claims": <jwt-decode payload>, "header": <jwt-decode header>}.
// The test reads the lines from a pipe; nothing here is a real credential.
'use strict';
const jwt = require('jsonwebtoken');
const { jwtDecode } = require('jwt-decode');

const signingKey = 'fixture-signing-key';

const grantsWithApi = [
  { name: 'room', scope: 'lobby' },
  { name: 'api', scope: { messaging: {}, dataset: { tables: [{ name: 't', write: true }] }, admin: { x: 1 } } },
];

const fixtures = [
  // A current token with registered claims, which land among the extra claims.
  { payload: { iss: 'tandrel', name: 'alice', sub: 'user-1', grants: grantsWithApi, version: '0.6.0',
               iat: 1700000000, exp: 1700003600, kid: 'k1' },
    options: { algorithm: 'HS256', noTimestamp: true, keyid: 'header-kid' } },
  // An old token without a version and without an "api" grant.
  { payload: { name: 'bob', grants: [{ name: 'room', scope: null }] },
    options: { algorithm: 'HS256', noTimestamp: true } },
  // Unsigned: the signature section is empty.
  { payload: { name: 'carol', grants: [], version: '0.7.1' },
    options: { algorithm: 'none', noTimestamp: true } },
  // Characters that take "-" and "_" in base64url, and non-ASCII text.
  { payload: { name: '>>>???~~~', grants: [{ name: 'api', scope: {} }], note: 'Zoë ✓ 日本語 🙂' },
    options: { algorithm: 'HS512', noTimestamp: true } },
];
// Names of growing length, so that the payload needs 0, 1 and 2 padding characters.
for (let n = 1; n <= 3; n++) {
  fixtures.push({ payload: { name: 'p'.repeat(n), grants: [] },
                  options: { algorithm: 'HS256', noTimestamp: true } });
}

for (const { payload, options } of fixtures) {
  const token = jwt.sign(payload, options.algorithm === 'none' ? '' : signingKey, options);
  process.stdout.write(JSON.stringify({ token, claims: jwtDecode(token),
                                        header: jwtDecode(token, { header: true }) }) + '\n');
}
