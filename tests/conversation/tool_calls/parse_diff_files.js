// Reads a unified diff on stdin and prints, as JSON, every file parse-diff
// finds in it: its old and new path and its added and removed line counts.
const parse = require("parse-diff");

let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => (input += chunk));
process.stdin.on("end", () => {
  const files = parse(input).map((file) => ({
    from: file.from,
    to: file.to,
    additions: file.additions,
    deletions: file.deletions,
  }));
  process.stdout.write(JSON.stringify(files));
});
