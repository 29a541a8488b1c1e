// An independent peer for the document runtime: the same pinned yjs in node,
// holding documents the way the application's runtime does (the root is the
// Y.XmlElement "root", every other element a Y.XmlElement named after its
// tag with its attributes, "$id" among them, and the text of a "text"
// element a Y.XmlText). Updates are Base64 text of yjs' first encoding.
//
//   node yjs_peer.mjs tree < updates.json
//     applies the JSON list of updates in order and prints the tree
//   node yjs_peer.mjs write
//     writes a document of its own, one update per edit, and prints
//     {"updates": [...], "tree": ...}
//   node yjs_peer.mjs edit < edits.json
//     makes the JSON list of edits, each in a transaction of its own, and
//     prints {"updates": [...], "state": the whole document, "tree": ...}:
//       {"insert": element, "parent": $id}  appends to that element (the
//                                           root without "parent"); an
//                                           element is {"tag", "attributes",
//                                           "children"}, a text {"text"}
//       {"set": name, "value", "target": $id}  sets an attribute
//
// A tree is {"attributes", "children"} for the root, {"tag", "attributes",
// "children"} for elements and {"text": delta} for text.

import * as Y from 'yjs'
import { readFileSync } from 'node:fs'

function treeOf (type) {
  if (type instanceof Y.XmlText) return { text: type.toDelta() }
  const children = type.toArray().map(treeOf)
  const tree = { attributes: type.getAttributes(), children }
  if (type.parent !== null) tree.tag = type.nodeName
  return tree
}

function element (tag, attributes, children = []) {
  const node = new Y.XmlElement(tag)
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value)
  if (children.length > 0) node.insert(0, children)
  return node
}

function write () {
  const doc = new Y.Doc()
  const root = doc.getXmlElement('root')
  const updates = []
  doc.on('update', (update) => updates.push(Buffer.from(update).toString('base64')))

  root.setAttribute('title', 'Written in node')
  const text = new Y.XmlText()
  const message = element('message', { $id: 'm1', author: 'node' }, [element('text', { $id: 't1' }, [text])])
  root.insert(0, [message])
  text.insert(0, 'Hello, 😀 world')
  text.format(0, 5, { bold: true })
  text.insert(text.length, '!', { italic: true })
  text.delete(5, 1)
  root.insert(1, [element('event', { $id: 'e1', done: false, note: 'first' })])
  root.insert(2, [element('event', { $id: 'e2', done: true })])
  root.get(1).setAttribute('done', true)
  root.get(1).removeAttribute('note')
  root.delete(2, 1)
  message.insert(1, [element('image', { $id: 'i1', url: 'https://example.com/a.png' })])
  return { updates, tree: treeOf(root) }
}

function build (node) {
  if (node.text !== undefined) {
    const text = new Y.XmlText()
    text.insert(0, node.text)
    return text
  }
  return element(node.tag, node.attributes || {}, (node.children || []).map(build))
}

function edit (edits) {
  const doc = new Y.Doc()
  const root = doc.getXmlElement('root')
  const updates = []
  doc.on('update', (update) => updates.push(Buffer.from(update).toString('base64')))
  const byId = new Map()
  const index = (type) => {
    if (!(type instanceof Y.XmlElement)) return
    const id = type.getAttribute('$id')
    if (id !== undefined) byId.set(id, type)
    type.toArray().forEach(index)
  }
  const target = (id) => (id === undefined ? root : byId.get(id))
  for (const change of edits) {
    if (change.insert !== undefined) {
      const parent = target(change.parent)
      const node = build(change.insert)
      parent.insert(parent.length, [node])
      index(node)
    } else {
      target(change.target).setAttribute(change.set, change.value)
    }
  }
  return { updates, state: Buffer.from(Y.encodeStateAsUpdate(doc)).toString('base64'), tree: treeOf(root) }
}

const command = process.argv[2]
if (command === 'tree') {
  const doc = new Y.Doc()
  for (const update of JSON.parse(readFileSync(0, 'utf8'))) {
    if (update.length > 0) Y.applyUpdate(doc, new Uint8Array(Buffer.from(update, 'base64')))
  }
  process.stdout.write(JSON.stringify(treeOf(doc.getXmlElement('root'))))
} else if (command === 'write') {
  process.stdout.write(JSON.stringify(write()))
} else if (command === 'edit') {
  process.stdout.write(JSON.stringify(edit(JSON.parse(readFileSync(0, 'utf8')))))
} else {
  console.error('usage: node yjs_peer.mjs tree|write|edit')
  process.exit(2)
}
