// A realtime endpoint on loopback for the WebRTC session: it takes an SDP
// offer by HTTP POST, reads it with sdp-transform, answers it from a werift
// peer connection (an independent WebRTC stack) and reports, one JSON object
// a line on stdout: where it listens, each offer (its media sections and the
// request's headers), the data channel opening and the first audio packet.
'use strict';

const http = require('http');
const sdpTransform = require('sdp-transform');
const { RTCPeerConnection } = require('werift');

const report = (event) => process.stdout.write(JSON.stringify(event) + '\n');
const peers = [];

async function answer(offer) {
  const pc = new RTCPeerConnection({ iceAdditionalHostAddresses: ['127.0.0.1'], iceUseIpv6: false });
  peers.push(pc);
  pc.onDataChannel.subscribe((channel) => {
    const opened = () =>
      report({ event: 'datachannel', label: channel.label, protocol: channel.protocol, ordered: channel.ordered });
    if (channel.readyState === 'open') opened();
    else channel.stateChanged.subscribe((state) => state === 'open' && opened());
  });
  pc.onTrack.subscribe((track) => {
    let heard = false;
    track.onReceiveRtp.subscribe((rtp) => {
      if (heard || rtp.payload.length === 0) return;
      heard = true;
      report({ event: 'audio', kind: track.kind, payloadType: rtp.header.payloadType, bytes: rtp.payload.length });
    });
  });
  await pc.setRemoteDescription({ type: 'offer', sdp: offer });
  await pc.setLocalDescription(await pc.createAnswer());
  return pc.localDescription.sdp;
}

const server = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', async () => {
    const offer = Buffer.concat(chunks).toString('utf8');
    const media = sdpTransform.parse(offer).media || [];
    report({
      event: 'offer',
      method: request.method,
      contentType: request.headers['content-type'] || '',
      authorization: request.headers['authorization'] || '',
      media: media.map((m) => ({ type: m.type, codecs: (m.rtp || []).map((r) => r.codec) })),
    });
    try {
      const sdp = await answer(offer);
      response.writeHead(201, { 'Content-Type': 'application/sdp' });
      response.end(sdp);
    } catch (error) {
      response.writeHead(500, { 'Content-Type': 'text/plain' });
      response.end(String((error && error.message) || error));
    }
  });
});

server.listen(0, '127.0.0.1', () => report({ event: 'listening', port: server.address().port }));

// Ends with the test: stdin closes.
process.stdin.resume();
process.stdin.on('end', async () => {
  for (const pc of peers) await pc.close().catch(() => {});
  process.exit(0);
});
