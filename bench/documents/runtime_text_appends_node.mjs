// The text appends in node: `updates` prints the room's updates as a JSON
// list (the same ones the application's engine is given); `run` evaluates the
// appends' helpers and the runtime script as one classic script, as the
// application's engine does, then applies the updates `runs` times and prints
// the milliseconds of each run as a JSON list.
//
//   node runtime_text_appends_node.mjs updates <yjs.mjs> <count>
//   node runtime_text_appends_node.mjs run <yjs.mjs> <count> <entrypoint.txt> <runtime_appends.js> <runs>
//
// `thread-updates` and `thread-run` do the same with one update that holds a
// whole thread of <count> messages (a document as the room sends it when it
// is opened).

import { readFileSync } from 'node:fs'
import vm from 'node:vm'

// The room's updates, written with the pinned yjs: a thread whose one
// message holds a text element, then `count` updates that each append a word
// to the end of that text, as an agent streams its answer. Every update is
// standard Base64, the room's payload form.
async function textUpdates (yjsPath, count) {
  const Y = await import(yjsPath)
  const doc = new Y.Doc()
  const updates = []
  doc.on('update', (update) => updates.push(Buffer.from(update).toString('base64')))
  const root = doc.getXmlElement('root')
  const message = new Y.XmlElement('message')
  message.setAttribute('$id', 'm0')
  message.setAttribute('author', 'agent')
  const element = new Y.XmlElement('text')
  element.setAttribute('$id', 't0')
  const text = new Y.XmlText()
  element.insert(0, [text])
  message.insert(0, [element])
  root.insert(0, [message])
  for (let i = 0; i < count; i++) text.insert(text.length, 'word' + (i % 10) + ' ')
  return updates
}

// A thread of `count` messages of 476 characters each, written as one update.
async function threadUpdate (yjsPath, count) {
  const Y = await import(yjsPath)
  const doc = new Y.Doc()
  const root = doc.getXmlElement('root')
  doc.transact(() => {
    for (let i = 0; i < count; i++) {
      const message = new Y.XmlElement('message')
      message.setAttribute('$id', 'm' + i)
      message.setAttribute('author', i % 2 ? 'agent' : 'user')
      const element = new Y.XmlElement('text')
      element.setAttribute('$id', 't' + i)
      const text = new Y.XmlText()
      element.insert(0, [text])
      message.insert(0, [element])
      root.insert(i, [message])
      text.insert(0, ('message ' + i + ' says: ').padEnd(476, 'lorem ipsum dolor sit amet '))
    }
  })
  return [Buffer.from(Y.encodeStateAsUpdate(doc)).toString('base64')]
}

const [mode, yjs, count, entrypoint, appends, runs] = process.argv.slice(2)
const updates = mode.startsWith('thread') ? await threadUpdate(yjs, Number(count)) : await textUpdates(yjs, Number(count))
if (mode === 'updates' || mode === 'thread-updates') {
  process.stdout.write(JSON.stringify(updates))
} else {
  // The bundle carries its own copy of yjs; the room's copy is done with.
  delete globalThis['__ $YJS$ __']
  vm.runInThisContext(readFileSync(appends, 'utf8') + '\n' + readFileSync(entrypoint, 'utf8'))
  const times = []
  for (let run = 0; run < Number(runs); run++) {
    const start = process.hrtime.bigint()
    const sent = globalThis.benchTextAppends(updates)
    times.push(Number(process.hrtime.bigint() - start) / 1e6)
    if (sent !== updates.length) throw new Error('the runtime reported ' + sent + ' changes')
  }
  process.stdout.write(JSON.stringify(times))
}
