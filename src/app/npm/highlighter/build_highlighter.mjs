// Builds App's code highlighter script: bundles highlight_entry.js with the
// pinned highlight.js (esbuild), then lowers what the application's
// JavaScript engine (QJSEngine of Qt 6.4) does not understand (Babel):
// - Unicode property escapes (\p{L}, \p{XID_Start}) in regular expression
//   literals, and in the one string highlight.js builds a pattern from
//   (Haskell's symbols), become explicit character classes without
//   code-point escapes: highlight.js recompiles every pattern without flags
//   to count its groups, where a class with "\u{...}" is invalid;
// - regular expression literals lose the "u" flag (the engine's Unicode
//   mode only matches at the start of a search; highlight_entry.js keeps the
//   languages from asking for it);
// - an object literal's `__proto__: null` is an ordinary property there, so
//   the namespace object it builds would hold a null "__proto__" entry that
//   highlight.js then tries to freeze: the entry is dropped;
// - `let` and `const` become `var`, and every function's `var` declarations
//   move to the top of its body (assignments stay where they were): the
//   engine's compiler warns about each use of a variable above its
//   declaration, which highlight.js's inner functions do throughout.
// Usage: node build_highlighter.mjs <output file>
import { createRequire } from "node:module";
import { writeFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "..", "package.json"));
const esbuild = require("esbuild");
const babel = require("@babel/core");
// A dependency of preset-env's regular-expression transforms.
const rewritePattern = require("regexpu-core");

const output = process.argv[2];
if (!output) throw new Error("usage: build_highlighter.mjs <output file>");

const bundled = esbuild.buildSync({
  entryPoints: [join(here, "highlight_entry.js")],
  nodePaths: [join(here, "..", "node_modules")],
  bundle: true,
  format: "iife",
  target: "es2016",
  write: false,
  legalComments: "inline",
  logLevel: "warning",
}).outputFiles[0].text;

function lowerForQJSEngine({ types: t }) {
  // Replaces the `var` declarations that belong to `owner` (a function or the
  // program) by assignments and declares their names once, first thing.
  function hoistVarDeclarations(owner) {
    const names = new Set();
    owner.traverse({
      Function(inner) { inner.skip(); },
      VariableDeclaration(path) {
        if (path.node.kind !== "var") return;
        for (const declarator of path.node.declarations) {
          for (const name of Object.keys(t.getBindingIdentifiers(declarator.id))) names.add(name);
        }
        const assignments = path.node.declarations
          .filter((d) => d.init)
          .map((d) => t.assignmentExpression("=", d.id, d.init));
        const parent = path.parentPath;
        if ((parent.isForInStatement() || parent.isForOfStatement()) && path.key === "left") {
          path.replaceWith(path.node.declarations[0].id);
        } else if (parent.isForStatement() && path.key === "init") {
          path.replaceWith(assignments.length ? t.sequenceExpression(assignments) : t.identifier("undefined"));
          if (!assignments.length) path.remove();
        } else if (assignments.length) {
          path.replaceWith(t.expressionStatement(assignments.length === 1 ? assignments[0] : t.sequenceExpression(assignments)));
        } else {
          path.remove();
        }
      },
    });
    if (!names.size) return;
    const body = owner.isProgram() ? owner.node.body : owner.node.body.body;
    if (!body) return;  // an arrow function with an expression body declares nothing
    const declaration = t.variableDeclaration("var", [...names].map((n) => t.variableDeclarator(t.identifier(n))));
    const firstStatement = body.findIndex((s) => !t.isDirective(s));
    body.splice(firstStatement < 0 ? body.length : firstStatement, 0, declaration);
  }

  return {
    visitor: {
      ObjectProperty(path) {
        const { node } = path;
        const key = node.key;
        const isProto = !node.computed && (t.isIdentifier(key, { name: "__proto__" }) || t.isStringLiteral(key, { value: "__proto__" }));
        if (isProto && t.isNullLiteral(node.value)) path.remove();
      },
      Function: { exit: hoistVarDeclarations },
      Program: { exit: hoistVarDeclarations },
      StringLiteral(path) {
        const value = path.node.value;
        if (!/\\[pP]\{/.test(value)) return;
        path.replaceWith(t.stringLiteral(rewritePattern(value, "u", { unicodePropertyEscapes: "transform", unicodeFlag: "transform" })));
        path.skip();
      },
    },
  };
}

const lowered = babel.transformSync(bundled, {
  babelrc: false,
  configFile: false,
  compact: false,
  comments: true,
  sourceType: "script",
  presets: [[require.resolve("@babel/preset-env"), {
    targets: { chrome: "120" },
    modules: false,
    include: ["transform-block-scoping", "transform-unicode-regex", "transform-dotall-regex", "transform-named-capturing-groups-regex"],
  }]],
  plugins: [
    [require.resolve("@babel/plugin-transform-unicode-property-regex"), { useUnicodeFlag: false }],
    lowerForQJSEngine,
  ],
}).code;

mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, lowered);
