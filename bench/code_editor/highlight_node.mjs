// The code highlighter's script in node, as the application's engine runs it
// (one classic script, then its global function): `first` prints the
// milliseconds from reading the script to the end of the first highlight of
// a short line; `run` highlights the first <length> characters of the
// sample, as C++, <runs> times and prints each run's milliseconds, all as a
// JSON list.
//
//   node highlight_node.mjs first <highlighter.js> <runs>
//   node highlight_node.mjs run <highlighter.js> <sample> <length> <runs>

import { readFileSync } from 'node:fs'
import vm from 'node:vm'

const [mode, script, ...rest] = process.argv.slice(2)
const millis = (start) => Number(process.hrtime.bigint() - start) / 1e6
const times = []
if (mode === 'first') {
  for (let run = 0; run < Number(rest[0]); run++) {
    const start = process.hrtime.bigint()
    const context = vm.createContext({})
    vm.runInContext(readFileSync(script, 'utf8'), context)
    if (context.tandrelHighlight('int main() { return 0; }', 'cpp') === null) throw new Error('no highlight')
    times.push(millis(start))
  }
} else {
  const [sample, length, runs] = rest
  vm.runInThisContext(readFileSync(script, 'utf8'))
  let code = readFileSync(sample, 'utf8')
  while (code.length < Number(length)) code += code
  code = code.slice(0, Number(length))
  for (let run = 0; run < Number(runs); run++) {
    const start = process.hrtime.bigint()
    if (globalThis.tandrelHighlight(code, 'cpp') === null) throw new Error('no highlight')
    times.push(millis(start))
  }
}
process.stdout.write(JSON.stringify(times))
