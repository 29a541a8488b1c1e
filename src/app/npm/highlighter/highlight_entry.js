// The code highlighter App runs in a JavaScript engine of its own: the
// pinned highlight.js with every built-in language, behind one function.
//
// tandrelHighlight(code, languageId) returns JSON text
//   {"language": id, "chains": ["", "keyword", "meta keyword", ...],
//    "runs": [[chainIndex, length], ...]}
// where the runs cover the code in order (lengths in UTF-16 code units) and
// a chain lists the scopes ("title.function", "meta", ...) that enclose a
// run, outermost first. Null when the language is unknown or highlighting
// failed.

// The engine's RegExp source puts a backslash before every "/" of the
// pattern, even one that is escaped already ("a\\/b" for /a\/b/), so a pattern
// rebuilt from sources (as highlight.js builds all of its own) would want a
// literal backslash there. Removing the one added backslash gives a source
// that means what the pattern means.
(function repairRegExpSource() {
  if (/a\/b/.source !== "a\\\\/b") return;
  const source = Object.getOwnPropertyDescriptor(RegExp.prototype, "source");
  Object.defineProperty(RegExp.prototype, "source", {
    configurable: true,
    get() { return source.get.call(this).replace(/\\\//g, "/"); },
  });
})();

const hljs = require("highlight.js");

// With the "u" flag the engine's regular expressions only ever match where
// the search starts (/b/u.exec("ab") finds nothing), so no language may ask
// for Unicode patterns. The build has turned their property escapes into
// plain classes already; without the flag they mean the same for the Basic
// Multilingual Plane.
if (new RegExp("b", "u").exec("ab") === null) {
  for (const name of hljs.listLanguages()) hljs.getLanguage(name).unicodeRegex = false;
}

// The engine has no globalThis; a sloppy-mode function's `this` is the global.
const root = typeof globalThis !== "undefined" ? globalThis : Function("return this")();

function flatten(root) {
  const chains = [""];
  const chainIndex = new Map([["", 0]]);
  const runs = [];
  function indexOf(chain) {
    let index = chainIndex.get(chain);
    if (index === undefined) {
      index = chains.length;
      chains.push(chain);
      chainIndex.set(chain, index);
    }
    return index;
  }
  function walk(node, chain) {
    if (typeof node === "string") {
      if (node.length === 0) return;
      const index = indexOf(chain);
      const last = runs[runs.length - 1];
      if (last && last[0] === index) last[1] += node.length;
      else runs.push([index, node.length]);
      return;
    }
    const inner = node.scope ? (chain ? chain + " " + node.scope : node.scope) : chain;
    for (const child of node.children) walk(child, inner);
  }
  walk(root, "");
  return { chains, runs };
}

root.tandrelHighlight = function (code, languageId) {
  if (!hljs.getLanguage(languageId)) return null;
  const result = hljs.highlight(code, { language: languageId, ignoreIllegals: true });
  // highlight.js's safe mode hands back what it had when a language failed.
  if (result.errorRaised) throw result.errorRaised;
  const flat = flatten(result._emitter.rootNode);
  return JSON.stringify({ language: result.language, chains: flat.chains, runs: flat.runs });
};

root.tandrelHighlighterLanguages = function () {
  return JSON.stringify(hljs.listLanguages());
};
