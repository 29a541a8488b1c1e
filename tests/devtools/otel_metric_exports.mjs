// Writes OTLP metric exports as a standard exporter does: instruments of
// @opentelemetry/sdk-metrics collected by two readers (one delta, one
// cumulative) and serialized to OTLP JSON by @opentelemetry/otlp-transformer.
// Delta: token counters per provider and model ("input_tokens",
// "output_tokens"), and a request latency histogram. Cumulative: a request
// counter by route and a gauge of active connections. Three collections,
// each one export per reader. Prints a JSON array of exports.

import { JsonMetricsSerializer } from '@opentelemetry/otlp-transformer';
import { resourceFromAttributes } from '@opentelemetry/resources';
import { AggregationTemporality, MeterProvider, MetricReader } from '@opentelemetry/sdk-metrics';

class CollectingReader extends MetricReader {
  constructor(temporality) {
    super({ aggregationTemporalitySelector: () => temporality });
  }
  async onForceFlush() {}
  async onShutdown() {}
}

const resource = resourceFromAttributes({ 'service.name': 'room-agent' });
const deltaReader = new CollectingReader(AggregationTemporality.DELTA);
const cumulativeReader = new CollectingReader(AggregationTemporality.CUMULATIVE);
const deltaMeter = new MeterProvider({ resource, readers: [deltaReader] }).getMeter('loopback.toolkit');
const cumulativeMeter = new MeterProvider({ resource, readers: [cumulativeReader] }).getMeter('loopback.toolkit');

const input = deltaMeter.createCounter('input_tokens', { unit: 'tokens' });
const output = deltaMeter.createCounter('output_tokens', { unit: 'tokens' });
const latency = deltaMeter.createHistogram('request.latency', {
  unit: 'ms', advice: { explicitBucketBoundaries: [10, 50, 100, 500] },
});
const requests = cumulativeMeter.createCounter('requests', { unit: '1' });
const connections = cumulativeMeter.createGauge('connections.active', { unit: '1' });

const models = [
  { provider: 'loopback', model: 'scripted' },
  { provider: 'acme', model: 'small' },
];
const exports = [];
const serialize = (collected) =>
  JSON.parse(Buffer.from(JsonMetricsSerializer.serializeRequest(collected.resourceMetrics)).toString('utf8'));
for (let round = 1; round <= 3; ++round) {
  for (const [i, m] of models.entries()) {
    input.add(1000 * round + i, { ...m, 'thread.id': `th-${round}` });
    output.add(250 * round, { ...m });
  }
  for (let r = 0; r < 10; ++r) latency.record([3, 8, 20, 45, 70, 90, 120, 250, 600, 9][r] * round);
  requests.add(5, { route: '/messages' });
  requests.add(round, { route: '/files' });
  connections.record(10 + round * 2);
  exports.push(serialize(await deltaReader.collect()));
  exports.push(serialize(await cumulativeReader.collect()));
}
process.stdout.write(JSON.stringify(exports));
