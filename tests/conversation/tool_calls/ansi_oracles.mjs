// Reads a JSON list of terminal texts on stdin and prints, for each, what
// three independent converters make of it: strip-ansi's plain text, and the
// styled pieces of anser and of ansi_up, each piece as
// {text, fg, bg, bold, italic, underline} with a colour given as
// {"index": 0-15} (the 16 named colours, whose shades each converter picks
// for itself) or {"rgb": [r, g, b]}.
import { createRequire } from "node:module";
import stripAnsi from "strip-ansi";
import { AnsiUp } from "ansi_up";

const require = createRequire(import.meta.url);
const Anser = require("anser");

const NAMES = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"];
const indexOfClass = (name) => {
  const bright = name.startsWith("ansi-bright-");
  const base = name.replace(/^ansi-(bright-)?/, "").replace(/-(fg|bg)$/, "");
  const i = NAMES.indexOf(base);
  return i < 0 ? null : i + (bright ? 8 : 0);
};

const anserPalette = (() => {
  const a = new Anser();
  a.setupPalette();
  return a.PALETTE_COLORS;
})();
const rgbOf = (text) => text.split(",").map((v) => parseInt(v.trim(), 10));

function anserColour(klass, truecolor) {
  if (klass === null || klass === undefined) return null;
  if (klass === "ansi-truecolor") return { rgb: rgbOf(truecolor) };
  const palette = /^ansi-palette-(\d+)$/.exec(klass);
  if (palette) return { rgb: rgbOf(anserPalette[parseInt(palette[1], 10)]) };
  return { index: indexOfClass(klass) };
}

// anser reads every control sequence as SGR (an erase-line after a colour
// resets it), so it is given the text without the other sequences.
const NON_SGR_CSI = /\x1b\[[0-?]*[ -\/]*[@-ln-~]/g;

function byAnser(text) {
  return Anser.ansiToJson(text.replace(NON_SGR_CSI, ""), { use_classes: true, remove_empty: true }).map((chunk) => ({
    text: chunk.content,
    fg: anserColour(chunk.fg, chunk.fg_truecolor),
    bg: anserColour(chunk.bg, chunk.bg_truecolor),
    bold: chunk.decorations.includes("bold"),
    italic: chunk.decorations.includes("italic"),
    underline: chunk.decorations.includes("underline"),
  }));
}

function ansiUpColour(record) {
  if (!record) return null;
  if (record.class_name === "truecolor") return { rgb: record.rgb };
  return { index: indexOfClass(record.class_name) };
}

function byAnsiUp(text) {
  const converter = new AnsiUp();
  const pieces = [];
  converter.transform_to_html = (fragment) => {
    if (fragment.text.length > 0) {
      pieces.push({
        text: fragment.text,
        fg: ansiUpColour(fragment.fg),
        bg: ansiUpColour(fragment.bg),
        bold: fragment.bold,
        italic: fragment.italic,
        underline: fragment.underline,
      });
    }
    return "";
  };
  converter.ansi_to_html(text);
  return pieces;
}

let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => (input += chunk));
process.stdin.on("end", () => {
  const out = JSON.parse(input).map((text) => ({
    stripped: stripAnsi(text),
    anser: byAnser(text),
    ansiUp: byAnsiUp(text),
  }));
  process.stdout.write(JSON.stringify(out));
});
