// The document runtime script: the replicated state of every synchronized
// document of the process, one Y.Doc per registered document.
//
// The application's bridge evaluates, in front of this script, the global
// functions onSendUpdateToClient(msg) and onSendUpdateToBackend(msg) and the
// global object crypto (whose getRandomValues yjs uses for client ids). The
// script defines the global object `tandrel`:
//
//   registerDocument(id), unregisterDocument(id)
//   applyChanges({documentID, changes: [change, ...]})   local edits
//   applyBackendChanges(id, update)                       an update of the room
//   getStateVector(id)                                    Base64 text
//   getState(id, vector)                                  Base64 text
//
// Every change of a document, local or from the room, is reported on
// onSendUpdateToClient as {documentID, data: change delta}, parents before
// children; the update of a local edit then goes to onSendUpdateToBackend as
// {documentID, data: Base64 text}. Both happen before applyChanges returns.
//
// How a document lives in yjs: the root element is the Y.XmlElement "root"
// of the Y.Doc; every other element a Y.XmlElement named after its tag with
// its attributes ("$id" among them); the formatted text of a "text" element is
// a Y.XmlText child. Updates and state vectors are yjs' first encoding, as
// standard Base64.

import './utf8_codec.js'
import * as Y from 'yjs'
import { fromBase64, toBase64 } from './base64.js'

const ROOT_NAME = 'root'
const ID_KEY = '$id'

// Transaction origins: the room's updates are not sent back to it.
const LOCAL = { origin: 'local' }
const BACKEND = { origin: 'backend' }

class RegisteredDocument {
  constructor (id) {
    this.id = id
    this.doc = new Y.Doc()
    this.root = this.doc.getXmlElement(ROOT_NAME)
    // "$id" to element; entries may be stale (removed elements), and an id
    // missing here is looked for by a walk of the tree. A plain object, not a
    // Map: the application's engine searches a Map's keys one by one.
    this.elements = Object.create(null)
    // Parent type to its last item as last seen: appends start their walk
    // to the end there instead of at the first child.
    this.lastItems = new WeakMap()
    // While a local transaction runs: parent type to the appends made to it
    // ({at, types}), or false once anything else changed its children. The
    // change delta of such a parent is known without yjs walking every child
    // for it.
    this.appends = null
    this.onDeep = (events) => this.report(events)
    this.onUpdate = (update, origin) => {
      if (origin === LOCAL) onSendUpdateToBackend({ documentID: this.id, data: toBase64(update) })
    }
    this.root.observeDeep(this.onDeep)
    this.doc.on('update', this.onUpdate)
  }

  destroy () {
    this.root.unobserveDeep(this.onDeep)
    this.doc.off('update', this.onUpdate)
    this.doc.destroy()
  }

  // ---- Finding elements

  isInTree (element) {
    for (let type = element; type !== this.root; type = type.parent) {
      if (type === null || type._item === null || type._item.deleted) return false
    }
    return true
  }

  element (id) {
    if (id === null || id === undefined) return this.root
    const known = this.elements[id]
    if (known !== undefined && this.isInTree(known) && known.getAttribute(ID_KEY) === id) return known
    this.elements = Object.create(null)
    this.indexChildren(this.root)
    const found = this.elements[id]
    if (found === undefined) throw new Error('No element with id ' + id)
    return found
  }

  index (element) {
    const id = element.getAttribute(ID_KEY)
    if (typeof id === 'string') this.elements[id] = element
  }

  indexChildren (parent) {
    for (let child = parent.firstChild; child !== null; child = child.nextSibling) {
      if (child instanceof Y.XmlElement) {
        this.index(child)
        this.indexChildren(child)
      }
    }
  }

  // ---- Local edits

  applyChanges (changes) {
    this.appends = new Map()
    try {
      this.doc.transact(() => {
        for (let i = 0; i < changes.length; i++) this.applyChange(changes[i])
      }, LOCAL)
    } finally {
      this.appends = null
    }
  }

  // Appends `types` to `parent`'s children.
  append (parent, types) {
    if (types.length === 0) return
    const noted = this.appends.get(parent)
    if (noted === undefined) {
      this.appends.set(parent, { at: parent.length, types: types.slice() })
    } else if (noted !== false) {
      this.appends.set(parent, false)
    }
    const last = this.lastItem(parent)
    if (last === null) {
      parent.insert(0, types)
    } else {
      parent.insertAfter(last, types)
    }
    this.lastItems.set(parent, types[types.length - 1]._item)
  }

  // The last item of `parent`'s list (deleted or not), or null.
  lastItem (parent) {
    let item = this.lastItems.get(parent)
    // An item merged away or of another list is no longer a place to start.
    if (item === undefined || item === null || item.parent !== parent ||
        (item.left === null ? parent._start !== item : item.left.right !== item)) {
      item = parent._start
    }
    if (item === null) return null
    while (item.right !== null) item = item.right
    return item
  }

  applyChange (change) {
    const target = this.element(change.nodeID)
    if (change.insertChildren !== undefined) {
      const nodes = change.insertChildren.children || []
      const created = []
      for (let i = 0; i < nodes.length; i++) created.push(this.createNode(nodes[i]))
      this.append(target, created)
    } else if (change.setAttributes !== undefined) {
      const attributes = change.setAttributes
      for (const name in attributes) {
        if (Object.prototype.hasOwnProperty.call(attributes, name)) target.setAttribute(name, attributes[name])
      }
    } else if (change.delete !== undefined) {
      if (target === this.root) throw new Error('The root element cannot be deleted')
      const parent = target.parent
      this.appends.set(parent, false)
      let at = 0
      for (let child = parent.firstChild; child !== target; child = child.nextSibling) at++
      parent.delete(at, 1)
    } else {
      throw new Error('Unsupported change ' + JSON.stringify(change))
    }
  }

  // A new type for outgoing node JSON ({element: {name, attributes,
  // children}} or {text: {delta}}), filled before it joins the document.
  createNode (node) {
    if (node.element !== undefined) {
      const element = new Y.XmlElement(node.element.name)
      const attributes = node.element.attributes || {}
      for (const name in attributes) {
        if (Object.prototype.hasOwnProperty.call(attributes, name)) element.setAttribute(name, attributes[name])
      }
      const children = node.element.children || []
      if (children.length > 0) {
        const created = []
        for (let i = 0; i < children.length; i++) created.push(this.createNode(children[i]))
        element.insert(0, created)
      }
      const id = attributes[ID_KEY]
      if (typeof id === 'string') this.elements[id] = element
      return element
    }
    if (node.text !== undefined) {
      const text = new Y.XmlText()
      const delta = node.text.delta || []
      if (delta.length > 0) text.applyDelta(delta)
      return text
    }
    throw new Error('Unsupported node ' + JSON.stringify(node))
  }

  // ---- Reporting changes to the mirror

  report (events) {
    for (let i = 0; i < events.length; i++) {
      const data = this.deltaOf(events[i])
      if (data !== null) onSendUpdateToClient({ documentID: this.id, data })
    }
  }

  deltaOf (event) {
    const target = event.target
    if (target instanceof Y.XmlText) {
      const element = target.parent
      if (!(element instanceof Y.XmlElement)) return null
      const text = textDelta(event.delta)
      if (text.length === 0) return null
      return this.changeDelta(element, [], text, [], [])
    }
    const noted = this.appends !== null ? this.appends.get(target) : undefined
    const elements = []
    const delta = noted ? [] : event.changes.delta
    if (noted) {
      if (noted.at > 0) elements.push({ retain: noted.at })
      const nodes = []
      for (let j = 0; j < noted.types.length; j++) {
        const node = this.nodeJson(noted.types[j])
        if (node !== null) nodes.push(node)
      }
      elements.push({ insert: nodes })
    }
    for (let i = 0; i < delta.length; i++) {
      const item = delta[i]
      if (item.insert !== undefined) {
        const nodes = []
        for (let j = 0; j < item.insert.length; j++) {
          const node = this.nodeJson(item.insert[j])
          if (node !== null) nodes.push(node)
        }
        elements.push({ insert: nodes })
      } else if (item.retain !== undefined) {
        elements.push({ retain: item.retain })
      } else if (item.delete !== undefined) {
        elements.push({ delete: item.delete })
      }
    }
    const set = []
    const deleted = []
    event.keys.forEach((change, name) => {
      if (change.action === 'delete') {
        deleted.push(name)
      } else {
        set.push({ name, value: target.getAttribute(name) })
        if (name === ID_KEY) this.index(target)
      }
    })
    if (elements.length === 0 && set.length === 0 && deleted.length === 0) return null
    return this.changeDelta(target, elements, null, set, deleted)
  }

  changeDelta (element, elements, text, set, deleted) {
    const isRoot = element === this.root
    const id = isRoot ? null : element.getAttribute(ID_KEY)
    return {
      target: typeof id === 'string' ? id : null,
      root: isRoot,
      elements,
      text,
      attributes: { set, delete: deleted }
    }
  }

  // Node JSON as the mirror reads it ({element: {tagName, attributes,
  // children}} or {text: {delta}}); indexes the elements on the way.
  nodeJson (type) {
    if (type instanceof Y.XmlElement) {
      this.index(type)
      const children = []
      for (let child = type.firstChild; child !== null; child = child.nextSibling) {
        const node = this.nodeJson(child)
        if (node !== null) children.push(node)
      }
      return { element: { tagName: type.nodeName, attributes: type.getAttributes(), children } }
    }
    if (type instanceof Y.XmlText) return { text: { delta: textDelta(type.toDelta()) } }
    return null
  }
}

// A yjs text delta without embeds (the mirror's runs hold text only).
function textDelta (delta) {
  const out = []
  for (let i = 0; i < delta.length; i++) {
    const item = delta[i]
    if (item.insert !== undefined) {
      if (typeof item.insert !== 'string') continue
      out.push(item.attributes !== undefined ? { insert: item.insert, attributes: item.attributes } : { insert: item.insert })
    } else if (item.retain !== undefined) {
      out.push(item.attributes !== undefined ? { retain: item.retain, attributes: item.attributes } : { retain: item.retain })
    } else if (item.delete !== undefined) {
      out.push({ delete: item.delete })
    }
  }
  return out
}

const documents = new Map()

function documentOf (id) {
  const document = documents.get(id)
  if (document === undefined) throw new Error('Document is not registered ' + id)
  return document
}

globalThis.tandrel = {
  registerDocument (id) {
    if (documents.has(id)) throw new Error('Document is already registered ' + id)
    documents.set(id, new RegisteredDocument(id))
  },
  unregisterDocument (id) {
    const document = documents.get(id)
    if (document === undefined) return
    documents.delete(id)
    document.destroy()
  },
  applyChanges (message) {
    documentOf(message.documentID).applyChanges(message.changes || [])
  },
  applyBackendChanges (id, update) {
    const document = documentOf(id)
    if (update.length === 0) return
    Y.applyUpdate(document.doc, fromBase64(update), BACKEND)
  },
  getStateVector (id) {
    return toBase64(Y.encodeStateVector(documentOf(id).doc))
  },
  getState (id, vector) {
    const document = documentOf(id)
    return toBase64(Y.encodeStateAsUpdate(document.doc, vector.length === 0 ? undefined : fromBase64(vector)))
  }
}
