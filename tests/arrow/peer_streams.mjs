// Writes Arrow IPC streams with the apache-arrow package (and, for layouts the
// package cannot write, with its FlatBuffers schema classes), together with
// the rows our reader must return, in the JSON form of our cell values.
//
//   node peer_streams.mjs OUT_DIR
//
// writes OUT_DIR/<case>.arrows for every case and OUT_DIR/manifest.json:
// [{"name", "file", "rows"}]. Compressed bodies use the Debian lz4 and zstd
// tools as the package's codecs.

import * as A from 'apache-arrow';
import * as flatbuffers from 'flatbuffers';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { Buffer as FbBuffer } from 'apache-arrow/fb/buffer';
import { Field as FbField } from 'apache-arrow/fb/field';
import { FieldNode } from 'apache-arrow/fb/field-node';
import { DictionaryBatch as FbDictionaryBatch } from 'apache-arrow/fb/dictionary-batch';
import { Int as FbInt } from 'apache-arrow/fb/int';
import { LargeListView } from 'apache-arrow/fb/large-list-view';
import { ListView } from 'apache-arrow/fb/list-view';
import { Message } from 'apache-arrow/fb/message';
import { MessageHeader } from 'apache-arrow/fb/message-header';
import { MetadataVersion } from 'apache-arrow/fb/metadata-version';
import { RecordBatch as FbRecordBatch } from 'apache-arrow/fb/record-batch';
import { RunEndEncoded } from 'apache-arrow/fb/run-end-encoded';
import { Schema as FbSchema } from 'apache-arrow/fb/schema';
import { Type } from 'apache-arrow/fb/type';
import { Utf8 as FbUtf8 } from 'apache-arrow/fb/utf8';

const outDir = process.argv[2];
mkdirSync(outDir, { recursive: true });

// --- The JSON form of our cell values ------------------------------------

const big = (v) => ({ $bigint: String(v) });
const dbl = (v) => (Number.isNaN(v) ? { $double: 'NaN' } : v === Infinity ? { $double: 'Infinity' }
  : v === -Infinity ? { $double: '-Infinity' } : v);
const bytes = (u8) => ({ $bytes: Buffer.from(u8).toString('base64') });
const date = (v, unit) => ({ $date: v, unit });
const ts = (v, unit, timezone) => (timezone === undefined ? { $timestamp: v, unit } : { $timestamp: v, unit, timezone });
function decimalText(unscaled, scale) {
  const negative = unscaled < 0n;
  let digits = (negative ? -unscaled : unscaled).toString();
  if (scale === 0) return (negative ? '-' : '') + digits;
  digits = digits.padStart(scale + 1, '0');
  return (negative ? '-' : '') + digits.slice(0, digits.length - scale) + '.' + digits.slice(digits.length - scale);
}
const dec = (unscaled, scale) => ({ $decimal: decimalText(unscaled, scale) });
const nullable = (f) => (v) => (v === null ? null : f(v));

// JSON text with bigints written as plain digits.
function jsonText(value) {
  return JSON.stringify(value, (_, v) => (typeof v === 'bigint' ? `@@${v}@@` : v)).replace(/"@@(-?\d+)@@"/g, '$1');
}

// --- Building vectors from raw values ------------------------------------

function validity(values) {
  const bitmap = new Uint8Array(Math.ceil(values.length / 8) || 1);
  let nulls = 0;
  values.forEach((v, i) => { if (v === null) nulls++; else bitmap[i >> 3] |= 1 << (i & 7); });
  return { bitmap, nulls };
}

function raw(type, ArrayType, values, perValue = 1) {
  const data = new ArrayType(values.length * perValue);
  values.forEach((v, i) => {
    if (v === null) return;
    if (perValue === 1) data[i] = v; else v.forEach((w, k) => { data[i * perValue + k] = w; });
  });
  const { bitmap, nulls } = validity(values);
  return A.makeVector(A.makeData({ type, length: values.length, nullCount: nulls, nullBitmap: bitmap, data }));
}

function decimals(values, bits, precision, scale) {
  const words = bits / 32;
  const data = new Uint32Array(values.length * words);
  values.forEach((v, i) => {
    if (v === null) return;
    let x = BigInt.asUintN(bits, v);
    for (let w = 0; w < words; w++) { data[i * words + w] = Number(x & 0xffffffffn); x >>= 32n; }
  });
  const { bitmap, nulls } = validity(values);
  return A.makeVector(A.makeData({ type: new A.Decimal(scale, precision, bits), length: values.length,
    nullCount: nulls, nullBitmap: bitmap, data }));
}

const field = (name, type, isNullable = true) => new A.Field(name, type, isNullable);

// --- Cases ---------------------------------------------------------------

const cases = [];

// columns: [[name, vector, expected cells]]
function tableCase(name, columns, options = {}) {
  const table = new A.Table(Object.fromEntries(columns.map(([n, v]) => [n, v])));
  const writer = new A.RecordBatchStreamWriter(options.writer);
  writer.write(table);
  writer.finish();
  const length = columns[0][2].length;
  const rows = [];
  for (let i = 0; i < length; i++) rows.push(Object.fromEntries(columns.map(([n, , cells]) => [n, cells[i]])));
  cases.push({ name, bytes: writer.toUint8Array(true), rows });
}

function batchesCase(name, batches, rows, options = {}) {
  const writer = new A.RecordBatchStreamWriter(options.writer);
  for (const batch of batches) writer.write(batch);
  writer.finish();
  cases.push({ name, bytes: writer.toUint8Array(true), rows });
}

// Fixed-width numbers with their extremes and a null.
tableCase('integers', [
  ['i8', raw(new A.Int8(), Int8Array, [-128, 127, null, 0]), [-128, 127, null, 0]],
  ['u8', raw(new A.Uint8(), Uint8Array, [255, 0, 1, null]), [255, 0, 1, null]],
  ['i16', raw(new A.Int16(), Int16Array, [-32768, null, 32767, -1]), [-32768, null, 32767, -1]],
  ['u16', raw(new A.Uint16(), Uint16Array, [65535, 1, null, 0]), [65535, 1, null, 0]],
  ['i32', raw(new A.Int32(), Int32Array, [-2147483648, 2147483647, -1, null]), [-2147483648, 2147483647, -1, null]],
  ['u32', raw(new A.Uint32(), Uint32Array, [4294967295, null, 7, 0]), [4294967295, null, 7, 0]],
  ['i64', raw(new A.Int64(), BigInt64Array, [-(2n ** 63n), 2n ** 63n - 1n, null, -1n]),
    [big(-(2n ** 63n)), big(2n ** 63n - 1n), null, big(-1n)]],
  ['u64', raw(new A.Uint64(), BigUint64Array, [2n ** 64n - 1n, 0n, 5n, null]),
    [big(2n ** 64n - 1n), big(0n), big(5n), null]],
]);

tableCase('floats', [
  ['f16', raw(new A.Float16(), Uint16Array, [0x3c00, 0x7c00, 0x7e00, 0x0001, 0xfc00, null]),
    [1, dbl(Infinity), dbl(NaN), 5.960464477539063e-8, dbl(-Infinity), null]],
  ['f32', raw(new A.Float32(), Float32Array, [0.1, -Infinity, null, 3.5, 0, 1e38]),
    [Math.fround(0.1), dbl(-Infinity), null, 3.5, 0, Math.fround(1e38)]],
  ['f64', raw(new A.Float64(), Float64Array, [NaN, 1e300, -0.5, null, 2, 5e-324]),
    [dbl(NaN), 1e300, -0.5, null, 2, 5e-324]],
  ['b', A.vectorFromArray([true, false, null, true, true, false], new A.Bool()), [true, false, null, true, true, false]],
]);

{
  const text = ['héllo', '', null, '日本語のテキスト', 'plain'];
  const bin = [new Uint8Array([0, 1, 255]), new Uint8Array(0), null, new Uint8Array([7]), new Uint8Array(20).fill(9)];
  const fixed = [new Uint8Array([1, 2, 3]), null, new Uint8Array([0, 0, 0]), new Uint8Array([255, 254, 253]), new Uint8Array([4, 5, 6])];
  const view = ['short', null, 'a string longer than twelve', '', 'exactly12chr'];
  tableCase('strings', [
    ['utf8', A.vectorFromArray(text, new A.Utf8()), text],
    ['large_utf8', A.vectorFromArray(text, new A.LargeUtf8()), text],
    ['binary', A.vectorFromArray(bin, new A.Binary()), bin.map(nullable(bytes))],
    ['large_binary', A.vectorFromArray(bin, new A.LargeBinary()), bin.map(nullable(bytes))],
    ['fixed', A.vectorFromArray(fixed, new A.FixedSizeBinary(3)), fixed.map(nullable(bytes))],
    ['utf8_view', A.vectorFromArray(view, new A.Utf8View()), view],
    ['binary_view', A.vectorFromArray(bin, new A.BinaryView()), bin.map(nullable(bytes))],
  ]);
}

tableCase('temporal', [
  ['date32', raw(new A.DateDay(), Int32Array, [0, 19723, -1, null]), [date(0, 'day'), date(19723, 'day'), date(-1, 'day'), null]],
  ['date64', raw(new A.DateMillisecond(), BigInt64Array, [-1n, 86400000n, null, 1704153600000n]),
    [date(-1n, 'millisecond'), date(86400000n, 'millisecond'), null, date(1704153600000n, 'millisecond')]],
  ['time_s', raw(new A.TimeSecond(), Int32Array, [0, 86399, null, 1]), [0, 86399, null, 1]],
  ['time_ms', raw(new A.TimeMillisecond(), Int32Array, [86399999, null, 0, 5]), [86399999, null, 0, 5]],
  ['time_us', raw(new A.TimeMicrosecond(), BigInt64Array, [86399999999n, 0n, null, 1n]), [86399999999n, 0, null, 1]],
  ['time_ns', raw(new A.TimeNanosecond(), BigInt64Array, [null, 86399999999999n, 0n, 2n]), [null, 86399999999999n, 0, 2]],
  ['ts_s', raw(new A.TimestampSecond('UTC'), BigInt64Array, [1704164645n, -1n, null, 0n]),
    [ts(1704164645n, 'second', 'UTC'), ts(-1n, 'second', 'UTC'), null, ts(0n, 'second', 'UTC')]],
  ['ts_ms', raw(new A.TimestampMillisecond(), BigInt64Array, [1n, null, 1704164645678n, -1n]),
    [ts(1n, 'millisecond'), null, ts(1704164645678n, 'millisecond'), ts(-1n, 'millisecond')]],
  ['ts_us', raw(new A.TimestampMicrosecond('America/New_York'), BigInt64Array, [1704164645678901n, 0n, -5n, null]),
    [ts(1704164645678901n, 'microsecond', 'America/New_York'), ts(0n, 'microsecond', 'America/New_York'),
      ts(-5n, 'microsecond', 'America/New_York'), null]],
  ['ts_ns', raw(new A.TimestampNanosecond('+02:00'), BigInt64Array, [1999999n, -1n, null, 9223372036854775807n]),
    [ts(1999999n, 'nanosecond', '+02:00'), ts(-1n, 'nanosecond', '+02:00'), null,
      ts(9223372036854775807n, 'nanosecond', '+02:00')]],
  ['dur_s', raw(new A.DurationSecond(), BigInt64Array, [5n, -5n, null, 0n]), [5, -5, null, 0]],
  ['dur_ns', raw(new A.DurationNanosecond(), BigInt64Array, [null, 9223372036854775807n, 1n, 2n]),
    [null, 9223372036854775807n, 1, 2]],
  ['iv_ym', raw(new A.IntervalYearMonth(), Int32Array, [14, -1, null, 0]), [{ months: 14 }, { months: -1 }, null, { months: 0 }]],
  ['iv_dt', raw(new A.IntervalDayTime(), Int32Array, [[1, 500], null, [-2, -1], [0, 0]], 2),
    [{ days: 1, milliseconds: 500 }, null, { days: -2, milliseconds: -1 }, { days: 0, milliseconds: 0 }]],
  ['iv_mdn', raw(new A.IntervalMonthDayNano(), Int32Array, [[1, 2, 3, 0], [0, 0, -1, -1], null, [-1, 30, 0, 1]], 4),
    [{ months: 1, days: 2, nanoseconds: 3 }, { months: 0, days: 0, nanoseconds: -1 }, null,
      { months: -1, days: 30, nanoseconds: 2n ** 32n }]],
]);

tableCase('decimals', [
  ['d128', decimals([12345n, -5n, 0n, null, -(10n ** 37n)], 128, 38, 2),
    [dec(12345n, 2), dec(-5n, 2), dec(0n, 2), null, dec(-(10n ** 37n), 2)]],
  ['d128_s3', decimals([-5n, 5n, 123456n, 1n, null], 128, 10, 3),
    [dec(-5n, 3), dec(5n, 3), dec(123456n, 3), dec(1n, 3), null]],
  ['d128_s0', decimals([12345n, null, -(2n ** 100n), 7n, 0n], 128, 38, 0),
    [dec(12345n, 0), null, dec(-(2n ** 100n), 0), dec(7n, 0), dec(0n, 0)]],
  ['d256', decimals([2n ** 200n, -(2n ** 255n), null, -1n, 10n ** 70n], 256, 76, 5),
    [dec(2n ** 200n, 5), dec(-(2n ** 255n), 5), null, dec(-1n, 5), dec(10n ** 70n, 5)]],
]);

{
  const int32Item = field('item', new A.Int32());
  const lists = [[1, 2], [], null, [null, 3], [4]];
  const strs = [['a'], null, ['b', 'cc', null], [], ['d']];
  const fixed = [[1, 2], [3, null], null, [0, 0], [-1, 7]];
  const structs = [{ x: 1, y: 'a' }, null, { x: null, y: 'b' }, { x: 3, y: null }, { x: 4, y: 'e' }];
  const structType = new A.Struct([field('x', new A.Int32()), field('y', new A.Utf8())]);
  const mapType = new A.Map_(field('entries', new A.Struct([field('key', new A.Utf8(), false),
    field('value', new A.Int32())]), false));
  const maps = [new Map([['a', 1], ['b', null]]), null, new Map(), new Map([['z', 26]]), new Map([['k', 0]])];
  const nestedType = new A.List(field('item', structType));
  const nested = [[{ x: 1, y: 'p' }, null], null, [], [{ x: 2, y: 'q' }], [{ x: null, y: null }]];
  tableCase('nested', [
    ['list', A.vectorFromArray(lists, new A.List(int32Item)), lists],
    ['large_list', A.vectorFromArray(strs, new A.LargeList(field('item', new A.Utf8()))), strs],
    ['fixed_list', A.vectorFromArray(fixed, new A.FixedSizeList(2, field('item', new A.Int16()))), fixed],
    ['struct', A.vectorFromArray(structs, structType), structs],
    ['map', A.vectorFromArray(maps, mapType), maps.map(nullable((m) => Object.fromEntries(m)))],
    ['list_of_struct', A.vectorFromArray(nested, nestedType), nested],
  ]);
}

{
  // Unions from raw layouts: dense <int32 (id 5), utf8 (id 7)>, sparse <float64, bool>.
  const ints = A.vectorFromArray([10, 20], new A.Int32()).data[0];
  const strs = A.vectorFromArray(['x', null, 'zz'], new A.Utf8()).data[0];
  const denseType = new A.DenseUnion([5, 7], [field('i', new A.Int32()), field('s', new A.Utf8())]);
  const dense = A.makeVector(A.makeData({ type: denseType, length: 5, typeIds: new Int8Array([5, 7, 7, 5, 7]),
    valueOffsets: new Int32Array([0, 0, 1, 1, 2]), children: [ints, strs] }));
  const floats = A.vectorFromArray([1.5, null, 0, 0, -2], new A.Float64()).data[0];
  const bools = A.vectorFromArray([false, false, true, null, false], new A.Bool()).data[0];
  const sparseType = new A.SparseUnion([0, 1], [field('f', new A.Float64()), field('b', new A.Bool())]);
  const sparse = A.makeVector(A.makeData({ type: sparseType, length: 5, typeIds: new Int8Array([0, 0, 1, 1, 0]),
    children: [floats, bools] }));
  tableCase('unions', [
    ['dense', dense, [10, 'x', null, 20, 'zz']],
    ['sparse', sparse, [1.5, null, true, null, -2]],
  ]);
}

{
  // One dictionary, a delta for it, then a replacement; indices with nulls.
  const dictType = new A.Dictionary(new A.Utf8(), new A.Int32(), 0);
  const first = A.vectorFromArray(['a', 'b'], new A.Utf8());
  const grown = first.concat(A.vectorFromArray(['c'], new A.Utf8()));
  const replaced = A.vectorFromArray(['x', 'y'], new A.Utf8());
  const indices = (values, dictionary) => {
    const { bitmap, nulls } = validity(values);
    return A.makeData({ type: dictType, length: values.length, nullCount: nulls, nullBitmap: bitmap,
      data: new Int32Array(values.map((v) => v ?? 0)), dictionary });
  };
  const schema = new A.Schema([field('d', dictType)]);
  const batch = (data) => new A.RecordBatch(schema, A.makeData({ type: new A.Struct(schema.fields), length: data.length,
    children: [data] }));
  batchesCase('dictionaries', [
    batch(indices([0, 1, null, 0], first)),
    batch(indices([2, 0, 1], grown)),
    batch(indices([1, null, 0], replaced)),
  ], [{ d: 'a' }, { d: 'b' }, { d: null }, { d: 'a' }, { d: 'c' }, { d: 'a' }, { d: 'b' }, { d: 'y' }, { d: null },
    { d: 'x' }]);
}

{
  // Columns that are slices of longer vectors (offsets not on a byte boundary).
  const longBools = A.vectorFromArray([true, null, false, true, true, null, false, true, false, true, null, true],
    new A.Bool());
  const longInts = A.vectorFromArray([0, 1, null, 3, 4, 5, null, 7, 8, 9, 10, 11], new A.Int32());
  const longStrs = A.vectorFromArray(['s0', 's1', null, 's3', 's4', 's5', 's6', null, 's8', 's9', 's10', 's11'],
    new A.Utf8());
  const longLists = A.vectorFromArray([[0], [1, 1], null, [], [4], [5, 5], [6], null, [8], [9], [10], [11]],
    new A.List(field('item', new A.Int32())));
  const start = 3, end = 11;
  const slice = (v) => v.slice(start, end);
  const cells = (array) => array.slice(start, end);
  tableCase('slices', [
    ['b', slice(longBools), cells([true, null, false, true, true, null, false, true, false, true, null, true])],
    ['i', slice(longInts), cells([0, 1, null, 3, 4, 5, null, 7, 8, 9, 10, 11])],
    ['s', slice(longStrs), cells(['s0', 's1', null, 's3', 's4', 's5', 's6', null, 's8', 's9', 's10', 's11'])],
    ['l', slice(longLists), cells([[0], [1, 1], null, [], [4], [5, 5], [6], null, [8], [9], [10], [11]])],
  ]);
}

{
  // Several batches of different lengths.
  const schema = new A.Schema([field('n', new A.Int32()), field('s', new A.Utf8())]);
  const batch = (ns, ss) => new A.RecordBatch(schema, A.makeData({ type: new A.Struct(schema.fields), length: ns.length,
    children: [A.vectorFromArray(ns, new A.Int32()).data[0], A.vectorFromArray(ss, new A.Utf8()).data[0]] }));
  batchesCase('batches', [batch([1, 2], ['a', 'b']), batch([], []), batch([3, null, 5], ['c', 'd', null])],
    [{ n: 1, s: 'a' }, { n: 2, s: 'b' }, { n: 3, s: 'c' }, { n: null, s: 'd' }, { n: 5, s: null }]);
}

// Compressed bodies: the package frames the buffers, the Debian tools compress.
// apache-arrow 21.2.0 writes the compressed length into each buffer's 8-byte
// prefix, where the IPC format wants the uncompressed length (its own reader
// ignores the prefix); the prefixes are put right afterwards.
const uncompressedLengths = new Map();  // compressed bytes (base64) → uncompressed length
const tool = (program) => (data) => {
  const compressed = new Uint8Array(execFileSync(program, ['-c', '-q', '-'], { input: data }));
  uncompressedLengths.set(Buffer.from(compressed).toString('base64'), data.length);
  return compressed;
};
A.compressionRegistry.set(A.CompressionType.LZ4_FRAME, { encode: tool('lz4') });
A.compressionRegistry.set(A.CompressionType.ZSTD, { encode: tool('zstd') });

function fixCompressedPrefixes(stream) {
  const bytes = new Uint8Array(stream);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let offset = 0;
  while (offset + 8 <= bytes.length && view.getUint32(offset, true) === 0xffffffff) {
    const length = view.getInt32(offset + 4, true);
    if (length === 0) break;
    const metaStart = offset + 8;
    const message = Message.getRootAsMessage(new flatbuffers.ByteBuffer(bytes.subarray(metaStart, metaStart + length)));
    const bodyStart = metaStart + length;
    let batch = null;
    if (message.headerType() === MessageHeader.RecordBatch) batch = message.header(new FbRecordBatch());
    if (message.headerType() === MessageHeader.DictionaryBatch) batch = message.header(new FbDictionaryBatch()).data();
    if (batch && batch.compression()) {
      for (let i = 0; i < batch.buffersLength(); i++) {
        const region = batch.buffers(i);
        const at = bodyStart + Number(region.offset());
        const size = Number(region.length());
        if (size < 8 || view.getBigInt64(at, true) === -1n) continue;
        const key = Buffer.from(bytes.subarray(at + 8, at + size)).toString('base64');
        view.setBigInt64(at, BigInt(uncompressedLengths.get(key)), true);
      }
    }
    offset = bodyStart + Number(message.bodyLength());
  }
  return bytes;
}
for (const [name, compressionType, n] of [['lz4', A.CompressionType.LZ4_FRAME, 2000],
  ['zstd', A.CompressionType.ZSTD, 2000], ['lz4_small', A.CompressionType.LZ4_FRAME, 64],
  ['zstd_small', A.CompressionType.ZSTD, 64]]) {
  const ints = Array.from({ length: n }, (_, i) => (i % 7 === 0 ? null : i % 100));
  const strs = Array.from({ length: n }, (_, i) => `row ${i % 50}`);
  const tiny = Array.from({ length: n }, (_, i) => (i === 3 ? 1 : 0));  // compresses well
  tableCase(name, [
    ['i', A.vectorFromArray(ints, new A.Int32()), ints],
    ['s', A.vectorFromArray(strs, new A.Utf8()), strs],
    ['t', A.vectorFromArray(tiny, new A.Int8()), tiny],
  ], { writer: { compressionType } });
  cases[cases.length - 1].bytes = fixCompressedPrefixes(cases[cases.length - 1].bytes);
  if (n < 100) continue;
  // A batch of one row: compressing cannot win, so buffers are stored with
  // the -1 prefix.
  tableCase(`${name}_stored`, [
    ['i', A.vectorFromArray([42n], new A.Int64()), [big(42n)]],
  ], { writer: { compressionType } });
}

// An "arrow.json" extension column and metadata on schema and fields.
{
  const jsonField = new A.Field('j', new A.Utf8(), true, new Map([['ARROW:extension:name', 'arrow.json']]));
  const schema = new A.Schema([jsonField, field('plain', new A.Utf8())], new Map([['origin', 'peer']]));
  const texts = ['{"a":1}', 'not json', null, '[1,"x",null]'];
  const batch = new A.RecordBatch(schema, A.makeData({ type: new A.Struct(schema.fields), length: 4, children: [
    A.vectorFromArray(texts, new A.Utf8()).data[0], A.vectorFromArray(texts, new A.Utf8()).data[0]] }));
  batchesCase('json_extension', [batch], [
    { j: { a: 1 }, plain: '{"a":1}' }, { j: 'not json', plain: 'not json' }, { j: null, plain: null },
    { j: [1, 'x', null], plain: '[1,"x",null]' }]);
}

// A schema and no batches.
batchesCase('schema_only', [], []);
{
  const writer = new A.RecordBatchStreamWriter();
  writer.reset(undefined, new A.Schema([field('a', new A.Int32())]));
  writer.finish();
  cases[cases.length - 1].bytes = writer.toUint8Array(true);
}

// --- Hand-built layouts the package cannot write ---------------------------

function padTo8(length) { return (8 - (length % 8)) % 8; }

function frame(metadata, body) {
  const meta = new Uint8Array(metadata.length + padTo8(metadata.length));
  meta.set(metadata);
  const head = new Uint8Array(8);
  new DataView(head.buffer).setUint32(0, 0xffffffff, true);
  new DataView(head.buffer).setInt32(4, meta.length, true);
  return [head, meta, body ?? new Uint8Array(0)];
}

// field: {name, type: 'int32'|'int64'|'utf8'|'list_view'|'large_list_view'|'ree', children}
function fbField(b, field) {
  const children = (field.children ?? []).map((c) => fbField(b, c));
  const name = b.createString(field.name);
  let typeType, typeOffset;
  switch (field.type) {
    case 'int32': typeType = Type.Int; typeOffset = FbInt.createInt(b, 32, true); break;
    case 'int64': typeType = Type.Int; typeOffset = FbInt.createInt(b, 64, true); break;
    case 'utf8': typeType = Type.Utf8; typeOffset = FbUtf8.createUtf8(b); break;
    case 'list_view': typeType = Type.ListView; typeOffset = ListView.createListView(b); break;
    case 'large_list_view': typeType = Type.LargeListView; typeOffset = LargeListView.createLargeListView(b); break;
    case 'ree': typeType = Type.RunEndEncoded; typeOffset = RunEndEncoded.createRunEndEncoded(b); break;
    default: throw new Error(field.type);
  }
  const childVector = FbField.createChildrenVector(b, children);
  FbField.startField(b);
  FbField.addName(b, name);
  FbField.addNullable(b, true);
  FbField.addTypeType(b, typeType);
  FbField.addType(b, typeOffset);
  FbField.addChildren(b, childVector);
  return FbField.endField(b);
}

function schemaMessage(fields) {
  const b = new flatbuffers.Builder(256);
  const vector = FbSchema.createFieldsVector(b, fields.map((f) => fbField(b, f)));
  FbSchema.startSchema(b);
  FbSchema.addFields(b, vector);
  const schema = FbSchema.endSchema(b);
  b.finish(Message.createMessage(b, MetadataVersion.V5, MessageHeader.Schema, schema, 0n, 0));
  return frame(b.asUint8Array());
}

// nodes: [[length, nullCount]]; buffers: Uint8Array each (laid out 8-aligned).
function batchMessage(length, nodes, buffers) {
  const regions = [];
  let size = 0;
  for (const buffer of buffers) { regions.push([size, buffer.length]); size += buffer.length + padTo8(buffer.length); }
  const body = new Uint8Array(size);
  buffers.forEach((buffer, i) => body.set(buffer, regions[i][0]));
  const b = new flatbuffers.Builder(256);
  FbRecordBatch.startNodesVector(b, nodes.length);
  for (const [l, n] of [...nodes].reverse()) FieldNode.createFieldNode(b, BigInt(l), BigInt(n));
  const nodeVector = b.endVector();
  FbRecordBatch.startBuffersVector(b, regions.length);
  for (const [o, l] of [...regions].reverse()) FbBuffer.createBuffer(b, BigInt(o), BigInt(l));
  const bufferVector = b.endVector();
  FbRecordBatch.startRecordBatch(b);
  FbRecordBatch.addLength(b, BigInt(length));
  FbRecordBatch.addNodes(b, nodeVector);
  FbRecordBatch.addBuffers(b, bufferVector);
  const batch = FbRecordBatch.endRecordBatch(b);
  b.finish(Message.createMessage(b, MetadataVersion.V5, MessageHeader.RecordBatch, batch, BigInt(size), 0));
  return frame(b.asUint8Array(), body);
}

function handCase(name, parts, rows) {
  const end = new Uint8Array([0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0]);
  cases.push({ name, bytes: Buffer.concat([...parts.flat(), end]), rows });
}

const i32 = (values) => new Uint8Array(new Int32Array(values).buffer);
const i64 = (values) => new Uint8Array(new BigInt64Array(values.map(BigInt)).buffer);
const bits = (flags) => validity(flags.map((f) => (f ? 1 : null))).bitmap;
const utf8 = (strings) => {
  const encoded = strings.map((s) => new TextEncoder().encode(s));
  const offsets = [0];
  for (const e of encoded) offsets.push(offsets[offsets.length - 1] + e.length);
  return [i32(offsets), Buffer.concat(encoded)];
};

// list_view<int32>: out-of-order and overlapping views over one child, and
// large_list_view<int32>.
handCase('list_views', [
  schemaMessage([{ name: 'lv', type: 'list_view', children: [{ name: 'item', type: 'int32' }] },
    { name: 'llv', type: 'large_list_view', children: [{ name: 'item', type: 'int32' }] }]),
  batchMessage(4, [[4, 1], [5, 1], [4, 1], [3, 0]], [
    bits([1, 1, 0, 1]), i32([3, 0, 0, 1]), i32([2, 3, 0, 0]),          // lv
    bits([1, 1, 0, 1, 1]), i32([10, 11, 0, 13, 14]),                    // its child
    bits([1, 0, 1, 1]), i64([0, 0, 1, 2]), i64([3, 0, 1, 0]),          // llv
    new Uint8Array(0), i32([7, 8, 9]),                                   // its child
  ]),
], [{ lv: [13, 14], llv: [7, 8, 9] }, { lv: [10, 11, null], llv: null }, { lv: null, llv: [8] },
  { lv: [], llv: [] }]);

// run_end_encoded<int32, utf8>: run ends 2, 5, 6.
{
  const [offsets, data] = utf8(['a', 'b', '']);
  handCase('run_end_encoded', [
    schemaMessage([{ name: 'r', type: 'ree', children: [{ name: 'run_ends', type: 'int32' },
      { name: 'values', type: 'utf8' }] }]),
    batchMessage(6, [[6, 0], [3, 0], [3, 1]], [
      new Uint8Array(0), i32([2, 5, 6]),
      bits([1, 1, 0]), offsets, data,
    ]),
  ], [{ r: 'a' }, { r: 'a' }, { r: 'b' }, { r: 'b' }, { r: 'b' }, { r: null }]);
}

// --- Output --------------------------------------------------------------

const manifest = [];
for (const c of cases) {
  const file = `${c.name}.arrows`;
  writeFileSync(join(outDir, file), c.bytes);
  manifest.push({ name: c.name, file, rows: c.rows });
}
writeFileSync(join(outDir, 'manifest.json'), jsonText(manifest));
