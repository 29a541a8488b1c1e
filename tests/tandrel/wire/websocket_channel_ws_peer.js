// An independent WebSocket peer for the room protocol channel's tests: a
// server on the npm `ws` package. The request path picks what it does with a
// connection:
//   /echo               sends every binary message back
//   /close/<code>/<r>   closes at once with that code and reason
//   /close-empty        closes with a close frame that carries no code
//   /terminate          drops the TCP connection without a close frame
//   /fragments          sends one room message whose frames are split into
//                       WebSocket fragments, with a ping in between
//   /text               sends a text message, then an empty room message
// Every event is printed as one JSON line; the process ends with its stdin.
'use strict';

const { WebSocketServer } = require('ws');

function log(event) {
  process.stdout.write(JSON.stringify(event) + '\n');
}

// Room protocol frames, from the frame tables.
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

function sendInFragments(ws, frame, pieces) {
  const size = Math.ceil(frame.length / pieces);
  for (let offset = 0; offset < frame.length; offset += size) {
    const end = Math.min(frame.length, offset + size);
    ws.send(frame.subarray(offset, end), { binary: true, fin: end === frame.length });
  }
}

const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });

server.on('listening', () => log({ event: 'listening', port: server.address().port }));

server.on('connection', (ws, request) => {
  const target = request.url;
  const path = target.split('?')[0];
  log({ event: 'connection', target, authorization: request.headers.authorization ?? null });
  ws.on('message', (data, isBinary) => log({ event: 'message', path, binary: isBinary, length: data.length }));
  ws.on('pong', () => log({ event: 'pong', path }));
  ws.on('close', (code, reason) => log({ event: 'close', path, code, reason: reason.toString() }));

  const parts = path.split('/');
  if (parts[1] === 'echo') {
    ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary }));
  } else if (parts[1] === 'close') {
    ws.close(Number(parts[2]), decodeURIComponent(parts[3] ?? ''));
  } else if (parts[1] === 'close-empty') {
    ws.close();
  } else if (parts[1] === 'terminate') {
    setTimeout(() => ws.terminate(), 20);
  } else if (parts[1] === 'fragments') {
    const payload = Buffer.alloc(1500);
    for (let i = 0; i < payload.length; i++) payload[i] = i % 251;
    const id = 2 ** 32 + 7;
    sendInFragments(ws, headerFrame(id, 2, 'fragmented'), 3);
    ws.ping();
    sendInFragments(ws, dataFrame(id, 1, payload.subarray(0, 1024)), 4);
    sendInFragments(ws, dataFrame(id, 2, payload.subarray(1024)), 2);
  } else if (parts[1] === 'text') {
    ws.send('not a frame');
    ws.send(headerFrame(1, 0, 'after-text'), { binary: true });
  }
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
