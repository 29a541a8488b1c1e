// Reads a JSON list of YAML texts on standard input and prints the JSON list
// of what npm's `yaml` reads from each (null for a text it refuses), so the
// writer's output is checked by a reader we did not write.
import { parse } from "yaml";

let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => (input += chunk));
process.stdin.on("end", () => {
  const out = JSON.parse(input).map((text) => {
    try {
      return { value: parse(text) ?? null };
    } catch (error) {
      return { error: String(error.message) };
    }
  });
  process.stdout.write(JSON.stringify(out));
});
