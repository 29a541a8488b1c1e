// An independent WebSocket client for the test room server's own tests: a
// client on the npm `ws` package. It listens on a control port; each line
// written to it is a JSON job {"url", "scenario"}, upon which it connects to
// the URL and plays the scenario:
//   fragments   one room message whose frames are split into WebSocket
//               fragments, a ping in between, then a 70 000-byte frame
//   close       closes with 4001 "bye"
//   receive     stays open and reports the binary messages it gets
// Every event is printed as one JSON line, with the job's scenario; the
// process ends with its stdin.
'use strict';

const net = require('net');
const WebSocket = require('ws');

function log(event) {
  process.stdout.write(JSON.stringify(event) + '\n');
}

function headerFrame(id, count, type) {
  const typeBytes = Buffer.from(type, 'utf8');
  const frame = Buffer.alloc(16 + typeBytes.length);
  frame.writeUInt32BE(Math.floor(id / 2 ** 32), 0);
  frame.writeUInt32BE(id % 2 ** 32, 4);
  frame.writeInt32BE(0, 8);
  frame.writeInt32BE(count, 12);
  typeBytes.copy(frame, 16);
  return frame;
}

function dataFrame(id, index, bytes) {
  const frame = Buffer.alloc(12 + bytes.length);
  frame.writeUInt32BE(Math.floor(id / 2 ** 32), 0);
  frame.writeUInt32BE(id % 2 ** 32, 4);
  frame.writeInt32BE(index, 8);
  bytes.copy(frame, 12);
  return frame;
}

function pattern(length, modulo) {
  const bytes = Buffer.alloc(length);
  for (let i = 0; i < length; i++) bytes[i] = i % modulo;
  return bytes;
}

function sendInFragments(ws, frame, pieces) {
  const size = Math.ceil(frame.length / pieces);
  for (let offset = 0; offset < frame.length; offset += size) {
    const end = Math.min(frame.length, offset + size);
    ws.send(frame.subarray(offset, end), { binary: true, fin: end === frame.length });
  }
}

function run(job) {
  const scenario = job.scenario;
  const ws = new WebSocket(job.url);
  ws.on('open', () => {
    log({ event: 'open', scenario });
    if (scenario === 'fragments') {
      const payload = pattern(1500, 251);
      sendInFragments(ws, headerFrame(9, 2, 'fragmented'), 3);
      ws.ping('between');
      sendInFragments(ws, dataFrame(9, 1, payload.subarray(0, 1024)), 5);
      sendInFragments(ws, dataFrame(9, 2, payload.subarray(1024)), 2);
      ws.send(headerFrame(10, 1, 'large'), { binary: true });
      ws.send(dataFrame(10, 1, pattern(70000, 253)), { binary: true });
    } else if (scenario === 'close') {
      ws.close(4001, 'bye');
    }
  });
  ws.on('message', (data, isBinary) => {
    const sum = data.reduce((a, b) => (a + b) % 65521, 0);
    log({ event: 'message', scenario, binary: isBinary, length: data.length, sum });
  });
  ws.on('pong', (data) => log({ event: 'pong', scenario, data: data.toString() }));
  ws.on('close', (code, reason) => log({ event: 'close', scenario, code, reason: reason.toString() }));
  ws.on('error', (error) => log({ event: 'error', scenario, message: String(error.message) }));
}

const control = net.createServer((socket) => {
  let buffer = '';
  socket.on('data', (chunk) => {
    buffer += chunk.toString('utf8');
    let end;
    while ((end = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, end);
      buffer = buffer.slice(end + 1);
      if (line.trim()) run(JSON.parse(line));
    }
  });
});
control.listen(0, '127.0.0.1', () => log({ event: 'listening', port: control.address().port }));

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
