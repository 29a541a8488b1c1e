// Reads {"logs": [...], "traces": [...], "metrics": [...]} (OTLP JSON export
// requests) on stdin and checks each against the OpenTelemetry protocol's own
// message definitions, as @opentelemetry/otlp-transformer 0.208 generates them
// (pinned as "otlp-transformer-protobuf": later versions only encode): the
// request goes through the protobuf encoding and back, and every member must
// come back unchanged (a misnamed or misplaced member is dropped on the way,
// a wrong enum name or a non-integer time is refused). Identifiers are hex
// in the JSON mapping and bytes in protobuf. Prints "ok" or the differences.
'use strict';
const path = require('path');
const root = require(path.join(__dirname, '../../node_modules/otlp-transformer-protobuf/build/src/generated/root.js'));
const v1 = root.opentelemetry.proto.collector;
const types = {
  logs: v1.logs.v1.ExportLogsServiceRequest,
  traces: v1.trace.v1.ExportTraceServiceRequest,
  metrics: v1.metrics.v1.ExportMetricsServiceRequest,
};
const idKeys = new Set(['traceId', 'spanId', 'parentSpanId']);
const idBytes = {traceId: 16, spanId: 8, parentSpanId: 8};

function mapIds(value, convert, where, problems) {
  if (Array.isArray(value)) return value.map((v, i) => mapIds(v, convert, `${where}[${i}]`, problems));
  if (value === null || typeof value !== 'object') return value;
  const out = {};
  for (const [key, member] of Object.entries(value)) {
    out[key] = idKeys.has(key) ? convert(key, member, `${where}.${key}`, problems)
                               : mapIds(member, convert, `${where}.${key}`, problems);
  }
  return out;
}

function hexToBase64(key, text, where, problems) {
  if (typeof text !== 'string' || !/^([0-9a-f]{2})*$/.test(text) || text.length !== 2 * idBytes[key]) {
    problems.push(`${where}: not ${idBytes[key]} bytes of lower-case hex: ${JSON.stringify(text)}`);
    return text;
  }
  return Buffer.from(text, 'hex').toString('base64');
}

function base64ToHex(key, text) { return Buffer.from(text, 'base64').toString('hex'); }

function compare(ours, back, where, problems) {
  if (Array.isArray(ours)) {
    if (!Array.isArray(back) || back.length !== ours.length) {
      problems.push(`${where}: ${JSON.stringify(ours)} came back as ${JSON.stringify(back)}`);
      return;
    }
    ours.forEach((v, i) => compare(v, back[i], `${where}[${i}]`, problems));
    return;
  }
  if (ours !== null && typeof ours === 'object') {
    if (back === null || typeof back !== 'object') {
      problems.push(`${where}: object came back as ${JSON.stringify(back)}`);
      return;
    }
    for (const key of Object.keys(ours)) compare(ours[key], back[key], `${where}.${key}`, problems);
    for (const key of Object.keys(back)) {
      const emptyList = Array.isArray(back[key]) && back[key].length === 0;
      if (!(key in ours) && !emptyList) problems.push(`${where}.${key}: appeared as ${JSON.stringify(back[key])}`);
    }
    return;
  }
  // 64-bit integers come back as texts, doubles as numbers.
  const same = ours instanceof Object ? false
             : typeof ours === 'string' && ours.startsWith(bigPrefix) ? back === ours.slice(bigPrefix.length)
             : typeof ours === 'number' && typeof back === 'string' ? String(ours) === back
             : ours === back;
  if (!same) problems.push(`${where}: ${JSON.stringify(ours)} came back as ${JSON.stringify(back)}`);
}

// Integers beyond a double's 53 bits (nanosecond times) are kept as marked
// texts: JSON.parse would round them.
const bigPrefix = '#big-integer:';
const text = require('fs').readFileSync(0, 'utf8');
const input = JSON.parse(text.replace(/([:\[,]\s*)(-?\d{16,})(?=\s*[,\]}])/g, `$1"${bigPrefix}$2"`));
function unmark(key, value) {
  return typeof value === 'string' && value.startsWith(bigPrefix) ? value.slice(bigPrefix.length) : value;
}
const problems = [];
for (const [kind, requests] of Object.entries(input)) {
  const type = types[kind];
  if (!type) throw new Error(`unknown kind ${kind}`);
  requests.forEach((request, i) => {
    const where = `${kind}[${i}]`;
    const plain = JSON.parse(JSON.stringify(mapIds(request, hexToBase64, where, problems)), unmark);
    const message = type.fromObject(plain);
    const refused = type.verify(message);
    if (refused) problems.push(`${where}: ${refused}`);
    const decoded = type.decode(type.encode(message).finish());
    const back = type.toObject(decoded, {longs: String, enums: String, bytes: String, arrays: true});
    compare(request, mapIds(back, base64ToHex, where, []), where, problems);
  });
}
console.log(problems.length ? problems.join('\n') : 'ok');
