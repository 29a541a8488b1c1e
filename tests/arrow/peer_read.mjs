// Reads Arrow IPC streams with the apache-arrow package and prints, for each
// file, its field names, the package's type names and the rows in the JSON
// form of our cell values (raw buffers are read for exactness: timestamps,
// dates, decimals and 64-bit integers keep every digit).
//
//   node peer_read.mjs FILE...   →   [{"file", "names", "types", "rows"} | {"file", "error"}]

import * as A from 'apache-arrow';
import { readFileSync } from 'node:fs';

const unitNames = ['second', 'millisecond', 'microsecond', 'nanosecond'];

function decimalText(unscaled, scale) {
  const negative = unscaled < 0n;
  let digits = (negative ? -unscaled : unscaled).toString();
  if (scale <= 0) return (negative ? '-' : '') + digits + '0'.repeat(-scale);
  digits = digits.padStart(scale + 1, '0');
  return (negative ? '-' : '') + digits.slice(0, digits.length - scale) + '.' + digits.slice(digits.length - scale);
}

const dbl = (v) => (Number.isNaN(v) ? { $double: 'NaN' } : v === Infinity ? { $double: 'Infinity' }
  : v === -Infinity ? { $double: '-Infinity' } : v);

function isValid(data, i) {
  if (!data.nullBitmap || data.nullBitmap.length === 0 || data.nullCount === 0) return true;
  const at = data.offset + i;
  return (data.nullBitmap[at >> 3] & (1 << (at & 7))) !== 0;
}

function mapOf(entries) {
  if (entries.every(([k]) => typeof k === 'string')) return Object.fromEntries(entries);
  return { $map: entries };
}

function cell(data, i) {
  const type = data.type;
  const t = type.typeId;
  if (t === A.Type.Null) return null;
  if (t === A.Type.Union || t === A.Type.DenseUnion || t === A.Type.SparseUnion) {
    const at = data.offset + i;
    const typeId = data.typeIds[at];
    const child = type.typeIdToChildIndex[typeId];
    const offset = type.mode === A.UnionMode.Dense ? data.valueOffsets[at] : at;
    return cell(data.children[child], offset);
  }
  if (!isValid(data, i)) return null;
  const at = data.offset + i;
  if (A.DataType.isDictionary(type)) {
    const index = Number(data.values[at]);
    const dictionary = data.dictionary.data;
    let rest = index;
    for (const chunk of dictionary) {
      if (rest < chunk.length) return cell(chunk, rest);
      rest -= chunk.length;
    }
    throw new Error(`dictionary index ${index} out of range`);
  }
  switch (t) {
    case A.Type.Bool: return (data.values[(data.offset + i) >> 3] & (1 << ((data.offset + i) & 7))) !== 0;
    case A.Type.Int: {
      const v = data.values[at];
      return type.bitWidth === 64 ? { $bigint: String(v) } : v;
    }
    case A.Type.Float: {
      if (type.precision === A.Precision.HALF) return dbl(A.util.uint16ToFloat64(data.values[at]));
      return dbl(data.values[at]);
    }
    case A.Type.Utf8:
    case A.Type.LargeUtf8:
    case A.Type.Utf8View:
      return A.makeVector(data).get(i);
    case A.Type.Binary:
    case A.Type.LargeBinary:
    case A.Type.BinaryView:
    case A.Type.FixedSizeBinary:
      return { $bytes: Buffer.from(A.makeVector(data).get(i)).toString('base64') };
    case A.Type.Date: {
      const v = data.values[type.unit === A.DateUnit.DAY ? at : at];
      return { $date: type.unit === A.DateUnit.DAY ? v : BigInt(v), unit: type.unit === A.DateUnit.DAY ? 'day' : 'millisecond' };
    }
    case A.Type.Time: return type.bitWidth === 64 ? BigInt(data.values[at]) : data.values[at];
    case A.Type.Timestamp: {
      const out = { $timestamp: BigInt(data.values[at]), unit: unitNames[type.unit] };
      if (type.timezone) out.timezone = type.timezone;
      return out;
    }
    case A.Type.Duration: return BigInt(data.values[at]);
    case A.Type.Interval: {
      const v = data.values;
      if (type.unit === A.IntervalUnit.YEAR_MONTH) return { months: v[at] };
      if (type.unit === A.IntervalUnit.DAY_TIME) return { days: v[2 * at], milliseconds: v[2 * at + 1] };
      const nanos = (BigInt(v[4 * at + 3]) << 32n) | BigInt(v[4 * at + 2] >>> 0);
      return { months: v[4 * at], days: v[4 * at + 1], nanoseconds: nanos };
    }
    case A.Type.Decimal: {
      const words = type.bitWidth / 32;
      let x = 0n;
      for (let w = words - 1; w >= 0; w--) x = (x << 32n) | BigInt(data.values[at * words + w] >>> 0);
      x = BigInt.asIntN(type.bitWidth, x);
      return { $decimal: decimalText(x, type.scale) };
    }
    case A.Type.List:
    case A.Type.LargeList: {
      const start = Number(data.valueOffsets[at]);
      const end = Number(data.valueOffsets[at + 1]);
      const out = [];
      for (let k = start; k < end; k++) out.push(cell(data.children[0], k));
      return out;
    }
    case A.Type.FixedSizeList: {
      const out = [];
      for (let k = 0; k < type.listSize; k++) out.push(cell(data.children[0], at * type.listSize + k));
      return out;
    }
    case A.Type.Struct:
      return Object.fromEntries(type.children.map((f, c) => [f.name, cell(data.children[c], i)]));
    case A.Type.Map: {
      const start = data.valueOffsets[at];
      const end = data.valueOffsets[at + 1];
      const entries = data.children[0];
      const out = [];
      for (let k = start; k < end; k++) out.push([cell(entries.children[0], k), cell(entries.children[1], k)]);
      return mapOf(out);
    }
    default: throw new Error(`unsupported type ${type}`);
  }
}

function jsonText(value) {
  return JSON.stringify(value, (_, v) => (typeof v === 'bigint' ? `@@${v}@@` : v)).replace(/"@@(-?\d+)@@"/g, '$1');
}

const results = [];
for (const file of process.argv.slice(2)) {
  try {
    const table = A.tableFromIPC(readFileSync(file));
    const rows = [];
    for (const batch of table.batches) {
      for (let i = 0; i < batch.numRows; i++) {
        rows.push(Object.fromEntries(table.schema.fields.map((f, c) => [f.name, cell(batch.data.children[c], i)])));
      }
    }
    results.push({ file, names: table.schema.fields.map((f) => f.name),
      types: table.schema.fields.map((f) => String(f.type)), rows });
  } catch (error) {
    results.push({ file, error: String(error && error.message) });
  }
}
process.stdout.write(jsonText(results));
