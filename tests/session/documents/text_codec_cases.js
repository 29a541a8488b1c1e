// Cases for TextDecoder and TextEncoder, run in node and in the document
// runtime's engine, whose answers must be the same: byte sequences made of
// the bytes where UTF-8 is hardest (lead bytes at the edges of their
// ranges, continuation bytes, a byte order mark) decoded fatally and with
// replacement, and texts with paired and unpaired surrogates encoded whole
// and into buffers too small for them.

function textCodecCases () {
  let seed = 2463534242
  const next = (n) => {
    seed ^= seed << 13
    seed >>>= 0
    seed ^= seed >>> 17
    seed ^= seed << 5
    seed >>>= 0
    return seed % n
  }
  const edges = [0x00, 0x41, 0x7f, 0x80, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xa0, 0xed, 0x9f, 0xef, 0xbb,
    0xf0, 0x90, 0xf4, 0x8f, 0xf5, 0xff]
  const results = []
  for (let c = 0; c < 3000; c++) {
    const bytes = new Uint8Array(next(9))
    for (let i = 0; i < bytes.length; i++) bytes[i] = next(2) ? edges[next(edges.length)] : next(256)
    let fatal
    try {
      fatal = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes)
    } catch (e) {
      fatal = e.name
    }
    results.push([fatal, new TextDecoder().decode(bytes)])
  }
  const texts = ['', 'a', '\u00e9\u4e2d', '\ud83d\ude00', '\ud83d', 'x\ude00y', '\ud800\udc00\udbff\udfff', 'end\ud83d']
  for (const text of texts) {
    results.push(Array.from(new TextEncoder().encode(text)))
    for (let room = 0; room < 9; room++) {
      const into = new Uint8Array(room)
      const { read, written } = new TextEncoder().encodeInto(text, into)
      results.push([read, written, Array.from(into)])
    }
  }
  const long = 'a\u00e9\ud83d\ude00'.repeat(30000)
  results.push(new TextDecoder().decode(new TextEncoder().encode(long)) === long)
  return JSON.stringify(results)
}
