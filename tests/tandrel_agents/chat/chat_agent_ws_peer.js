// An independent agent peer for the WebSocket chat client: the npm `ws`
// server with `@msgpack/msgpack`, speaking a small scripted agent.
//
// stdout, one JSON object a line:
//   {"event":"listening","port"}
//   {"event":"connection","protocols":[...offered],"chosen","authorization"}
//   {"event":"message","message":{...decoded frame}}
//   {"event":"close","code","reason"}
// A thread start with content takes it as the thread's first turn (thread
// "peer-thread-<n>"; without content the thread is "peer-thread"). Models
// and thread lists are answered (one model "peer/echo", no threads). A
// turn's text picks what the agent does:
//   "array"      sends a MessagePack array (not an agent message)
//   "terminate"  ends TCP without a close frame
//   "odd keys"   answers with a thread event whose map has integer keys
//   "secret..."  accepted, started, asks for the secret "api_key"
//   "oauth..."   accepted, started, asks for "github" through OAuth
//                (https://id.example.com); a secret response gets the answer
//   anything else: accepted, started, the answer "Hello" in two deltas, ended
'use strict';
const { WebSocketServer } = require('ws');
const { encode, decode } = require('@msgpack/msgpack');

const out = (event) => process.stdout.write(JSON.stringify(event) + '\n');
let counter = 0;
const nextId = (prefix) => `${prefix}-${++counter}`;

// A map with integer keys, built by hand (encode writes string keys only).
const rawMap = (entries) =>
  Buffer.concat([Buffer.from([0x80 | entries.length]), ...entries.flatMap(([k, v]) => [Buffer.from(k), Buffer.from(v)])]);

const server = new WebSocketServer({
  host: '127.0.0.1',
  port: 0,
  handleProtocols: (protocols) => (protocols.has('tandrel-msgpack') ? 'tandrel-msgpack' : false),
});

server.on('listening', () => out({ event: 'listening', port: server.address().port }));

server.on('connection', (socket, request) => {
  const offered = (request.headers['sec-websocket-protocol'] || '').split(',').map((p) => p.trim());
  out({ event: 'connection', protocols: offered, chosen: socket.protocol, authorization: request.headers.authorization || null });
  const send = (message) => socket.send(encode({ message_id: nextId('peer'), ...message }));

  socket.on('message', (data, isBinary) => {
    if (!isBinary) return;
    const message = decode(data);
    out({ event: 'message', message });
    const threadId = message.thread_id;
    switch (message.type) {
      case 'tandrel.agent.thread.start': {
        // A start with content takes it as the thread's first turn.
        const first = (message.content || []).length > 0;
        const thread = first ? nextId('peer-thread') : 'peer-thread';
        send({ type: 'tandrel.agent.thread.started', source_message_id: message.message_id, thread_id: thread });
        if (first) runTurn(thread, message);
        break;
      }
      case 'tandrel.agent.thread.open':
        send({ type: 'tandrel.agent.thread.loaded', thread_id: threadId, source_message_id: message.message_id });
        break;
      case 'tandrel.agent.thread.list':
        send({ type: 'tandrel.agent.thread.listed', source_message_id: message.message_id, threads: [], total: 0,
               offset: 0, limit: message.limit || 200 });
        break;
      case 'tandrel.agent.models.request':
        send({ type: 'tandrel.agent.models.response', source_message_id: message.message_id,
               providers: [{ name: 'peer', friendly_name: 'Peer', default_model: 'echo', models: [{ name: 'echo' }] }] });
        break;
      case 'tandrel.agent.turn.start':
        runTurn(threadId, message);
        break;
      case 'tandrel.agent.secret.response':
        answer({ thread_id: threadId, turn_id: message.turn_id });
        break;
      default:
        break;
    }
  });

  const answer = (turn) => {
    for (const piece of ['Hel', 'lo']) {
      send({ type: 'tandrel.agent.text_content.delta', ...turn, item_id: 'answer', text: piece });
    }
    send({ type: 'tandrel.agent.turn.ended', ...turn });
  };

  const runTurn = (threadId, message) => {
    const text = ((message.content || []).find((part) => part.type === 'text') || {}).text || '';
    const turn = { thread_id: threadId, turn_id: nextId('turn') };
    if (text === 'array') {
      socket.send(encode([1, 2]));
    } else if (text === 'terminate') {
      socket.terminate();
    } else if (text === 'odd keys') {
      const event = rawMap([
        [encode(1), encode('one')],
        [encode(true), encode(Uint8Array.of(7))],
      ]);
      socket.send(
        rawMap([
          [encode('type'), encode('tandrel.agent.thread.event')],
          [encode('message_id'), encode('odd-1')],
          [encode('thread_id'), encode(threadId)],
          [encode('event'), event],
        ]),
      );
    } else {
      send({ type: 'tandrel.agent.turn.start.accepted', ...turn, source_message_id: message.message_id, content: message.content });
      send({ type: 'tandrel.agent.turn.started', ...turn, source_message_id: message.message_id });
      if (text.startsWith('secret')) {
        send({ type: 'tandrel.agent.secret.requested', ...turn, request_id: nextId('secret'), secret_name: 'api_key', prompt: 'Your key' });
      } else if (text.startsWith('oauth')) {
        send({ type: 'tandrel.agent.secret.requested', ...turn, request_id: nextId('secret'), secret_name: 'github',
               challenge: 'peer-challenge',
               oauth: { client_id: 'peer-client', authorization_endpoint: 'https://id.example.com/authorize',
                        token_endpoint: 'https://id.example.com/token', scopes: ['read'] } });
      } else {
        answer(turn);
      }
    }
  };
  socket.on('close', (code, reason) => out({ event: 'close', code, reason: reason.toString() }));
});

// Ends with the test: stdin closes.
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
