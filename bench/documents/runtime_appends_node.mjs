// The document runtime benchmark's appends in node: evaluates the appends'
// helpers and the runtime script as one classic script, as the application's
// engine does, then runs the appends `runs` times and prints the
// milliseconds of each run as a JSON list.
//
//   node runtime_appends_node.mjs <entrypoint.txt> <runtime_appends.js> <count> <runs>

import { readFileSync } from 'node:fs'
import vm from 'node:vm'

const [entrypoint, appends, count, runs] = process.argv.slice(2)
vm.runInThisContext(readFileSync(appends, 'utf8') + '\n' + readFileSync(entrypoint, 'utf8'))
const times = []
for (let run = 0; run < Number(runs); run++) {
  const start = process.hrtime.bigint()
  const sent = globalThis.benchAppends(Number(count))
  times.push(Number(process.hrtime.bigint() - start) / 1e6)
  if (sent === 0) throw new Error('the runtime sent nothing')
}
process.stdout.write(JSON.stringify(times))
