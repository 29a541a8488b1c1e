// UTF-8 TextDecoder and TextEncoder for engines that lack them; imported
// first, so that they exist before yjs' string code looks for them.
//
// Without them yjs decodes strings through a fallback that hands typed
// arrays to Function.prototype.apply, which the application's engine turns
// into arguments that are all undefined: every string of 100 bytes or more
// failed to decode. These follow the encoding standard's UTF-8 decoder and
// encoder: invalid input gives U+FFFD per maximal subpart, or a TypeError
// when the decoder is fatal; an unpaired surrogate encodes as U+FFFD.

// Code units are turned into text this many at a time, within the engine's
// limit on arguments.
const CHUNK = 4096

function bytesOf (input) {
  if (input === undefined || input === null) return new Uint8Array(0)
  if (input instanceof Uint8Array) return input
  if (input instanceof ArrayBuffer) return new Uint8Array(input)
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength)
  throw new TypeError('The provided value is not of type (ArrayBuffer or ArrayBufferView)')
}

function isUtf8Label (label) {
  const name = String(label).trim().toLowerCase()
  return name === 'utf-8' || name === 'utf8' || name === 'unicode-1-1-utf-8'
}

class Utf8TextDecoder {
  constructor (label = 'utf-8', options = {}) {
    if (!isUtf8Label(label)) throw new RangeError('The "' + label + '" encoding is not supported')
    this.fatal = Boolean(options && options.fatal)
    this.ignoreBOM = Boolean(options && options.ignoreBOM)
  }

  get encoding () { return 'utf-8' }

  decode (input) {
    const bytes = bytesOf(input)
    const length = bytes.length
    const parts = []
    let units = []
    let i = 0
    if (!this.ignoreBOM && length >= 3 && bytes[0] === 0xEF && bytes[1] === 0xBB && bytes[2] === 0xBF) i = 3
    while (i < length) {
      const lead = bytes[i]
      let point = 0xFFFD
      let next = i + 1
      if (lead < 0x80) {
        point = lead
      } else {
        let needed = 0
        let lower = 0x80
        let upper = 0xBF
        if (lead >= 0xC2 && lead <= 0xDF) {
          needed = 1
          point = lead & 0x1F
        } else if (lead >= 0xE0 && lead <= 0xEF) {
          needed = 2
          point = lead & 0x0F
          if (lead === 0xE0) lower = 0xA0
          if (lead === 0xED) upper = 0x9F
        } else if (lead >= 0xF0 && lead <= 0xF4) {
          needed = 3
          point = lead & 0x07
          if (lead === 0xF0) lower = 0x90
          if (lead === 0xF4) upper = 0x8F
        }
        let seen = 0
        while (seen < needed && next < length) {
          const byte = bytes[next]
          if (byte < lower || byte > upper) break
          point = (point << 6) | (byte & 0x3F)
          lower = 0x80
          upper = 0xBF
          next++
          seen++
        }
        if (needed === 0 || seen < needed) {
          // A broken sequence stands for one U+FFFD; the byte that broke it
          // starts the next one.
          if (this.fatal) throw new TypeError('The encoded data was not valid for encoding utf-8')
          point = 0xFFFD
        }
      }
      if (point > 0xFFFF) {
        point -= 0x10000
        units.push(0xD800 | (point >> 10), 0xDC00 | (point & 0x3FF))
      } else {
        units.push(point)
      }
      if (units.length >= CHUNK) {
        parts.push(String.fromCharCode.apply(null, units))
        units = []
      }
      i = next
    }
    if (units.length > 0) parts.push(String.fromCharCode.apply(null, units))
    return parts.length === 1 ? parts[0] : parts.join('')
  }
}

// The code point at `i` of `text`, U+FFFD for an unpaired surrogate; one
// above U+FFFF took two code units, any other one.
function codePointAt (text, i) {
  const unit = text.charCodeAt(i)
  if (unit < 0xD800 || unit > 0xDFFF) return unit
  if (unit <= 0xDBFF && i + 1 < text.length) {
    const low = text.charCodeAt(i + 1)
    if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)
  }
  return 0xFFFD
}

function utf8Length (point) {
  return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4
}

// Writes `point` at `at` of `out` (which has room for it); returns the end.
function writePoint (out, at, point) {
  if (point < 0x80) {
    out[at] = point
    return at + 1
  }
  if (point < 0x800) {
    out[at] = 0xC0 | (point >> 6)
    out[at + 1] = 0x80 | (point & 0x3F)
    return at + 2
  }
  if (point < 0x10000) {
    out[at] = 0xE0 | (point >> 12)
    out[at + 1] = 0x80 | ((point >> 6) & 0x3F)
    out[at + 2] = 0x80 | (point & 0x3F)
    return at + 3
  }
  out[at] = 0xF0 | (point >> 18)
  out[at + 1] = 0x80 | ((point >> 12) & 0x3F)
  out[at + 2] = 0x80 | ((point >> 6) & 0x3F)
  out[at + 3] = 0x80 | (point & 0x3F)
  return at + 4
}

class Utf8TextEncoder {
  get encoding () { return 'utf-8' }

  encode (input = '') {
    const text = String(input)
    let size = 0
    for (let i = 0; i < text.length;) {
      const point = codePointAt(text, i)
      size += utf8Length(point)
      i += point > 0xFFFF ? 2 : 1
    }
    const out = new Uint8Array(size)
    let at = 0
    for (let i = 0; i < text.length;) {
      const point = codePointAt(text, i)
      at = writePoint(out, at, point)
      i += point > 0xFFFF ? 2 : 1
    }
    return out
  }

  // Writes whole characters only, as many as `destination` has room for.
  encodeInto (input, destination) {
    const text = String(input)
    let read = 0
    let written = 0
    while (read < text.length) {
      const point = codePointAt(text, read)
      if (written + utf8Length(point) > destination.length) break
      written = writePoint(destination, written, point)
      read += point > 0xFFFF ? 2 : 1
    }
    return { read, written }
  }
}

if (typeof globalThis.TextDecoder === 'undefined') globalThis.TextDecoder = Utf8TextDecoder
if (typeof globalThis.TextEncoder === 'undefined') globalThis.TextEncoder = Utf8TextEncoder
