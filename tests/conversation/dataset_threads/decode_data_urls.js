// Reads "data:" URLs with the data-urls package (the URL standard's reader):
// argv[2] is a JSON list of URLs; prints a JSON list of [MIME essence, body
// in hex] or null per URL.
const parse = require('data-urls');

const out = JSON.parse(process.argv[2]).map((url) => {
  const result = parse(url);
  return result ? [result.mimeType.essence, Buffer.from(result.body).toString('hex')] : null;
});
process.stdout.write(JSON.stringify(out));
