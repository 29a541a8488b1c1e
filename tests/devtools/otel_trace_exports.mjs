// Writes OTLP trace exports as a standard exporter does: spans made through
// @opentelemetry/sdk-trace-base and serialized to OTLP JSON by
// @opentelemetry/otlp-transformer. A request fan-out over three traces
// (a server root, its authentication and room load, sixty participant
// fetches each with a query under it; some fail), exported in batches as
// an exporter would: some spans first while running and again when ended,
// a few sent again unchanged, a few re-sent later with another status and
// a few re-parented. Ids and times are fixed. Prints a JSON array of exports.

import { SpanKind, SpanStatusCode, context, trace } from '@opentelemetry/api';
import { JsonTraceSerializer } from '@opentelemetry/otlp-transformer';
import { BasicTracerProvider } from '@opentelemetry/sdk-trace-base';

let started = [];
let ended = [];
const collector = {
  onStart: (span) => started.push(span),
  onEnd: (span) => ended.push(span),
  forceFlush: async () => {},
  shutdown: async () => {},
};
let nextId = 1;
const hex = (n, width) => n.toString(16).padStart(width, '0');
const provider = new BasicTracerProvider({
  spanProcessors: [collector],
  idGenerator: {
    generateTraceId: () => hex(0xa000 + nextId++, 32),
    generateSpanId: () => hex(0xb000 + nextId++, 16),
  },
});
const tracer = provider.getTracer('loopback.toolkit', '0.1.0');

const base = 1_765_880_000_000;  // ms
const serialize = (spans) => JSON.parse(Buffer.from(JsonTraceSerializer.serializeRequest(spans)).toString('utf8'));
const exports = [];

for (let t = 0; t < 3; ++t) {
  const at = base + t * 5_000;
  const root = tracer.startSpan(`GET /rooms/room-${t}/participants`, {
    kind: SpanKind.SERVER, startTime: at, attributes: { 'http.method': 'GET', 'room.name': `room-${t}` },
  });
  const inRoot = trace.setSpan(context.active(), root);
  const auth = tracer.startSpan('authenticate', { startTime: at + 2, attributes: { 'user.id': `U-${40 + t}` } }, inRoot);
  auth.end(at + 14);
  const load = tracer.startSpan('load room', { kind: SpanKind.CLIENT, startTime: at + 15 }, inRoot);
  // The running spans go out first, as a batch taken while they run.
  exports.push(serialize(started.filter((s) => !s.ended)));
  started = [];
  load.end(at + 60);
  for (let p = 0; p < 60; ++p) {
    const fetch = tracer.startSpan(`fetch participant ${p}`, {
      kind: SpanKind.CLIENT, startTime: at + 60 + p * 3, attributes: { 'participant.id': `P-${t}-${p}`, attempt: p % 3 },
    }, inRoot);
    const query = tracer.startSpan('db.query', {
      kind: SpanKind.CLIENT, startTime: at + 61 + p * 3, attributes: { 'db.statement': 'SELECT * FROM participants WHERE id = ?' },
    }, trace.setSpan(context.active(), fetch));
    if (p % 17 === 5) {
      query.setStatus({ code: SpanStatusCode.ERROR, message: `connection refused by db-${p % 4}` });
      fetch.setStatus({ code: SpanStatusCode.ERROR });
    }
    query.end(at + 62 + p * 3 + (p % 5));
    fetch.end(at + 63 + p * 3 + (p % 5));
  }
  root.setStatus({ code: t === 2 ? SpanStatusCode.ERROR : SpanStatusCode.OK, ...(t === 2 ? { message: 'partial result' } : {}) });
  root.end(at + 300 + t * 40);
  started = [];
  // Ended spans in two batches; the second repeats the first's last span unchanged.
  const done = ended;
  ended = [];
  exports.push(serialize(done.slice(0, 70)));
  exports.push(serialize(done.slice(69)));
}

// Later copies: a span whose status changed after it ended, and a span
// moved under another parent of its trace.
const last = exports[exports.length - 1];
const spans = exports.slice(-2).flatMap((e) => e.resourceSpans[0].scopeSpans[0].spans);
const restated = structuredClone(spans.find((s) => s.name === 'fetch participant 40'));
restated.status = { code: 2, message: 'late failure reported by the gateway' };
const moved = structuredClone(spans.find((s) => s.name === 'fetch participant 41'));
moved.parentSpanId = spans.find((s) => s.name === 'load room').spanId;
const laterExport = structuredClone(last);
laterExport.resourceSpans[0].scopeSpans[0].spans = [restated, moved];
exports.push(laterExport);
process.stdout.write(JSON.stringify(exports));
