// Standard Base64 with padding. The engines the runtime runs in offer
// neither btoa/atob nor Buffer, so it is done here.

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
const VALUES = new Int16Array(128).fill(-1)
for (let i = 0; i < ALPHABET.length; i++) VALUES[ALPHABET.charCodeAt(i)] = i

export function toBase64 (bytes) {
  const parts = []
  let line = ''
  const whole = bytes.length - (bytes.length % 3)
  for (let i = 0; i < whole; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2]
    line += ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] + ALPHABET[n & 63]
    if (line.length >= 8192) {
      parts.push(line)
      line = ''
    }
  }
  const rest = bytes.length - whole
  if (rest === 1) {
    const n = bytes[whole] << 16
    line += ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + '=='
  } else if (rest === 2) {
    const n = (bytes[whole] << 16) | (bytes[whole + 1] << 8)
    line += ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] + '='
  }
  parts.push(line)
  return parts.join('')
}

function valueAt (text, i) {
  const code = text.charCodeAt(i)
  const value = code < 128 ? VALUES[code] : -1
  if (value < 0) throw new Error('Invalid Base64 text')
  return value
}

export function fromBase64 (text) {
  let end = text.length
  if (end % 4 !== 0) throw new Error('Invalid Base64 text')
  let padding = 0
  if (end > 0 && text.charCodeAt(end - 1) === 61) padding++
  if (end > 1 && text.charCodeAt(end - 2) === 61) padding++
  const out = new Uint8Array((end / 4) * 3 - padding)
  let o = 0
  end -= padding === 0 ? 0 : 4
  for (let i = 0; i < end; i += 4) {
    const n = (valueAt(text, i) << 18) | (valueAt(text, i + 1) << 12) | (valueAt(text, i + 2) << 6) | valueAt(text, i + 3)
    out[o++] = n >> 16
    out[o++] = (n >> 8) & 255
    out[o++] = n & 255
  }
  if (padding > 0) {
    const n = (valueAt(text, end) << 18) | (valueAt(text, end + 1) << 12) | (padding === 1 ? valueAt(text, end + 2) << 6 : 0)
    out[o++] = n >> 16
    if (padding === 1) out[o++] = (n >> 8) & 255
  }
  return out
}
