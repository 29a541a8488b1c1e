// Reads a JSON array of YAML texts on standard input and prints, for each,
// where the npm "yaml" package places its first error: {line, col, offset}
// (line and column from 1, offset in UTF-16 code units), or null.
import YAML from 'yaml';

let input = '';
process.stdin.setEncoding('utf8');
for await (const chunk of process.stdin) input += chunk;
const positions = JSON.parse(input).map((text) => {
  const doc = YAML.parseDocument(text, { uniqueKeys: true });
  const error = doc.errors[0];
  if (!error) return null;
  return { line: error.linePos[0].line, col: error.linePos[0].col, offset: error.pos[0] };
});
process.stdout.write(JSON.stringify(positions));
