// The final screen text of a VT byte stream, by an independent emulator.
// stdin: {"columns", "rows", "chunks": [base64, ...]}; stdout: the screen's
// rows without trailing blanks, trailing empty rows dropped, joined by "\n".
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const { Terminal } = require('@xterm/headless');

let input = '';
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', async () => {
  const { columns, rows, chunks } = JSON.parse(input);
  const term = new Terminal({ cols: columns, rows, scrollback: 0, allowProposedApi: true });
  for (const chunk of chunks) {
    await new Promise((resolve) => term.write(Buffer.from(chunk, 'base64'), resolve));
  }
  const buffer = term.buffer.active;
  const lines = [];
  for (let i = 0; i < rows; i++) lines.push(buffer.getLine(buffer.viewportY + i).translateToString(true));
  while (lines.length && lines[lines.length - 1] === '') lines.pop();
  process.stdout.write(lines.join('\n'));
});
