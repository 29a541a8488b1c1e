// Writes OTLP log exports as a standard exporter does: records emitted
// through @opentelemetry/sdk-logs (every severity, terminal colours, bodies
// and attributes of every value kind) and serialized to OTLP JSON by
// @opentelemetry/otlp-transformer. Prints a JSON array: one export (the
// serializer's JSON, parsed) per batch.

import { SeverityNumber } from '@opentelemetry/api-logs';
import { JsonLogsSerializer } from '@opentelemetry/otlp-transformer';
import { resourceFromAttributes } from '@opentelemetry/resources';
import { LoggerProvider } from '@opentelemetry/sdk-logs';

// Collects what is emitted, as a batching processor would before its export.
let emitted = [];
const collector = { onEmit: (record) => emitted.push(record), forceFlush: async () => {}, shutdown: async () => {} };
const provider = new LoggerProvider({
  resource: resourceFromAttributes({ 'service.name': 'room-agent', 'service.version': '1.4.0' }),
  processors: [collector],
});
const logger = provider.getLogger('loopback.toolkit', '0.1.0');

const esc = '\x1b';
const colours = [
  `${esc}[32mready${esc}[0m: listening on :8080`,
  `${esc}[1;33mwarning${esc}[0m slow request ${esc}[38;5;208m1250 ms${esc}[0m`,
  `${esc}[31;1merror${esc}[0m ${esc}[4mconnection refused${esc}[24m (retrying)`,
  `progress 10%\rprogress 55%\rprogress 100%`,
  `${esc}[38;2;120;200;255mtrue colour${esc}[0m and ${esc}[48;5;236m a background ${esc}[0m`,
];

const exports = [];
const flush = async () => {
  const records = emitted;
  emitted = [];
  exports.push(JSON.parse(Buffer.from(JsonLogsSerializer.serializeRequest(records)).toString('utf8')));
};

const base = 1_700_000_000_000;
for (let n = 1; n <= 24; ++n) {
  logger.emit({
    timestamp: base + n,
    observedTimestamp: base + n,
    severityNumber: n,
    severityText: Object.keys(SeverityNumber).find((k) => SeverityNumber[k] === n),
    body: `${colours[n % colours.length]} #${n}`,
    attributes: { 'request.id': `r-${n}`, attempt: n % 3, ok: n % 2 === 0, ratio: n / 4 },
  });
}
await flush();
logger.emit({ timestamp: base + 100, body: 'a record without a severity' });
logger.emit({ timestamp: base + 101, severityNumber: SeverityNumber.INFO, body: { user: 'ada', roles: ['admin', 'dev'], n: 3 } });
logger.emit({ timestamp: base + 102, severityNumber: SeverityNumber.DEBUG, body: 42 });
logger.emit({
  timestamp: base + 103,
  severityNumber: SeverityNumber.WARN,
  body: 'nested attributes',
  attributes: { list: [1, 2, 3], names: ['a', 'b'] },
});
await flush();
process.stdout.write(JSON.stringify(exports));
