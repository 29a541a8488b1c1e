// Fails when two source files of one target keep the same name to themselves
// (in an anonymous namespace, as a file-static or as a macro). Unity builds
// compile a target's files in batches, so such a pair breaks the build as
// soon as a new file moves the two into one batch; this finds the pair in the
// change that makes it, whatever the batches are today.
//
//   node check_unity_names.mjs <dir of per-target source lists>
//
// Each list (written at configure time) holds the target's source folder on
// its first line, then its sources. The declarations come from ctags.

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';

const listDir = process.argv[2];
if (!listDir || !existsSync(listDir)) {
  console.log(`no unity source lists in ${listDir}: unity builds are off, nothing to check`);
  process.exit(0);
}

// Names of test and benchmark registration macros, which ctags reads as
// functions; each expands to names of its own.
const kRegistrationMacros = /^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|TYPED_TEST_SUITE|INSTANTIATE_TEST_SUITE_P|INSTANTIATE_TYPED_TEST_SUITE_P|BENCHMARK|BENCHMARK_F|BENCHMARK_DEFINE_F|BENCHMARK_REGISTER_F)$/;
const kIgnoredKinds = new Set(['member', 'local', 'parameter', 'enumerator', 'prototype', 'namespace', 'header']);

// Splits a signature at its top-level commas and drops parameter names and
// default values, so overloads compare by their parameter types.
function parameterTypes(signature) {
  const inner = signature.replace(/^\(/, '').replace(/\)\s*(const)?\s*$/, '');
  const params = [];
  let depth = 0;
  let current = '';
  for (const c of inner) {
    if ('<([{'.includes(c)) depth++;
    if ('>)]}'.includes(c)) depth--;
    if (c === ',' && depth === 0) {
      params.push(current);
      current = '';
    } else {
      current += c;
    }
  }
  if (current.trim()) params.push(current);
  return params
    .map((p) => p.replace(/=.*$/, '').trim())
    .map((p) => {
      const tokens = p.split(/\s+/);
      const last = tokens[tokens.length - 1];
      if (tokens.length > 1 && /^[A-Za-z_]\w*$/.test(last)) tokens.pop();
      return tokens.join(' ');
    })
    .join(',');
}

function fields(parts) {
  const out = { kind: parts[3] ?? '' };
  for (const part of parts.slice(4)) {
    const i = part.indexOf(':');
    if (i > 0) out[part.slice(0, i)] = part.slice(i + 1);
  }
  return out;
}

// The key under which two files' declarations clash, or null when the tag
// is not file-local.
function localKey(name, f) {
  if (kRegistrationMacros.test(name) || kIgnoredKinds.has(f.kind)) return null;
  const scope = f.scope ?? '';
  const inAnonymous = /__anon[0-9a-f]+$/.test(scope);
  const atNamespaceLevel = scope === '' || scope.startsWith('namespace:');
  const fileStatic = 'file' in f && atNamespaceLevel;
  if (!inAnonymous && !fileStatic && f.kind !== 'macro') return null;
  let key = `${scope.replace(/__anon[0-9a-f]+/g, '<anonymous>')}::${name}`;
  if (f.kind === 'function') key += `(${parameterTypes(f.signature ?? '()')})`;
  return key;
}

// Alias declarations may repeat for the same type, and macros that a file
// undefines after use end with it: only different aliases and macros left
// defined can clash.
function variantOf(name, f, file, texts) {
  if (f.kind === 'typedef') return f.typeref ?? '';
  if (f.kind === 'macro') {
    if (!texts.has(file)) texts.set(file, readFileSync(file, 'utf8'));
    if (new RegExp(`#\\s*undef\\s+${name}\\b`).test(texts.get(file))) return null;
  }
  return file;
}

function clashesOf(sources) {
  const byKey = new Map();
  const texts = new Map();
  const raw = execFileSync('ctags', ['-f', '-', '--languages=C++', '--language-force=C++', '--fields=+KZSt', ...sources], {
    encoding: 'utf8',
    maxBuffer: 256 * 1024 * 1024,
  });
  for (const line of raw.split('\n')) {
    if (!line || line.startsWith('!')) continue;
    const parts = line.split('\t');
    const f = fields(parts);
    const key = localKey(parts[0], f);
    if (!key) continue;
    const variant = variantOf(parts[0], f, parts[1], texts);
    if (variant === null) continue;
    if (!byKey.has(key)) byKey.set(key, { files: new Set(), variants: new Set() });
    byKey.get(key).files.add(parts[1]);
    byKey.get(key).variants.add(variant);
  }
  return [...byKey]
    .filter(([, seen]) => seen.files.size > 1 && seen.variants.size > 1)
    .map(([key, seen]) => [key, seen.files])
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

let failures = 0;
for (const list of readdirSync(listDir).filter((f) => f.endsWith('.txt')).sort()) {
  const [dir, ...entries] = readFileSync(path.join(listDir, list), 'utf8').split('\n').filter(Boolean);
  // Lists of targets that no longer exist may name files that are gone.
  const sources = [...new Set(entries.filter((e) => e.endsWith('.cpp')).map((e) => path.resolve(dir, e)))].filter((f) => existsSync(f));
  if (sources.length < 2) continue;
  for (const [key, files] of clashesOf(sources)) {
    failures++;
    const names = [...files].map((f) => path.relative(dir, f)).sort().join(', ');
    console.log(`${path.basename(list, '.txt')}: ${key} is kept local by ${names} (${path.relative(process.cwd(), dir) || '.'})`);
  }
}
if (failures) {
  console.log(`\n${failures} names are local to more than one file of a target: give each file its own name (prefix it with the file's subject)`);
  process.exit(1);
}
console.log('every file-local name is unique within its target');
