// Builds the document runtime script that App ships as the asset
// "js/entrypoint.txt": the runtime's own code (given as the entry module)
// bundled with the pinned yjs into one script, then lowered for the
// application's JavaScript engine.
//
//   node build_document_runtime.mjs <entry.js> <output>
//
// Lowering: classes, arrow functions and the other newer syntax become ES5
// (the engine mishandles an arrow function that captures `this` in a
// derived class's constructor), in loose mode; for-of, spread and
// destructuring stay, as the engine runs them and their full transforms
// make the library far slower. No polyfills are added.

import { buildSync } from 'esbuild'
import { transformSync } from '@babel/core'
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createRequire } from 'node:module'

const here = dirname(fileURLToPath(import.meta.url))
// Babel would look for the preset from the working folder (the build's).
const presetEnv = createRequire(import.meta.url).resolve('@babel/preset-env')

const [entry, output] = process.argv.slice(2)
if (!entry || !output) {
  console.error('usage: node build_document_runtime.mjs <entry.js> <output>')
  process.exit(2)
}

const bundled = buildSync({
  entryPoints: [entry],
  bundle: true,
  format: 'iife',
  target: 'es2016',
  platform: 'browser',
  // The entry lives outside this folder; its imports resolve to the
  // packages pinned here.
  nodePaths: [join(here, 'node_modules')],
  write: false,
  legalComments: 'none',
  logLevel: 'warning'
})
const code = bundled.outputFiles[0].text

const lowered = transformSync(code, {
  babelrc: false,
  configFile: false,
  compact: false,
  comments: false,
  sourceType: 'script',
  presets: [[presetEnv, {
    targets: 'ie 11',
    loose: true,
    modules: false,
    exclude: ['transform-for-of', 'transform-spread', 'transform-destructuring']
  }]]
})

mkdirSync(dirname(output), { recursive: true })
writeFileSync(output, lowered.code)
