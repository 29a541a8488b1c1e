// An independent MessagePack peer for the agent message tests: encodes JSON
// values, decodes frames, and builds frames our encoder never writes
// (non-string keys, bin, float32, arrays of byte values).
//
// stdin:  {"encode": [json...], "decode": [base64...]}
// stdout: {"encoded": [base64...], "decoded": [json text...], "fixtures": {name: base64}}
'use strict';
const { encode, decode } = require('@msgpack/msgpack');

const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const base64 = (bytes) => Buffer.from(bytes).toString('base64');
const concat = (parts) => Buffer.concat(parts.map((p) => Buffer.from(p)));
// A map of up to 15 entries whose keys may be any value.
const rawMap = (entries) =>
  concat([Uint8Array.of(0x80 | entries.length), ...entries.flatMap(([k, v]) => [k, v])]);
const bytesAsList = (key, value) => (value instanceof Uint8Array ? { $bytes: Array.from(value) } : value);

const event = rawMap([
  [encode(5), encode('five')],
  [encode(true), encode('yes')],
  [encode(1.5), encode([null, -1, 4294967296])],
  [encode('nested'), rawMap([[encode(7), encode(Uint8Array.of(9))]])],
]);

const fixtures = {
  oddKeys: rawMap([
    [encode('type'), encode('tandrel.agent.thread.event')],
    [encode('thread_id'), encode('t')],
    [encode('event'), event],
  ]),
  audioBin: encode({
    type: 'tandrel.agent.audio_generation.delta',
    thread_id: 't',
    turn_id: 'u',
    item_id: 'i',
    data: Uint8Array.of(1, 2, 255),
  }),
  chunkList: encode({ type: 'tandrel.agent.realtime_audio.chunk', thread_id: 't', data: [1, 2, 255] }),
  float32: encode(
    { type: 'tandrel.agent.connection.status', status: 's', retry_in_seconds: 2.5 },
    { forceFloat32: true },
  ),
  array: encode([1, 2]),
};

const out = {
  encoded: (input.encode || []).map((v) => base64(encode(v))),
  decoded: (input.decode || []).map((s) => JSON.stringify(decode(Buffer.from(s, 'base64')), bytesAsList)),
  fixtures: Object.fromEntries(Object.entries(fixtures).map(([k, v]) => [k, base64(v)])),
};
process.stdout.write(JSON.stringify(out));
