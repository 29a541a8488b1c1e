// Prints the block structure of a markdown file as markdown-it (GitHub
// tables and strikethrough, linkified bare addresses, raw HTML off) parses
// it: nested arrays of kinds with their texts, code languages, list starts,
// table cells and link targets, in the form the viewer's test builds from
// its own blocks.
const fs = require("fs");
const markdownIt = require("markdown-it");

const md = markdownIt({ html: false, linkify: true });
// Addresses in any scheme are links for this comparison; which of them open
// is the viewer's own rule.
md.validateLink = () => true;
const tokens = md.parse(fs.readFileSync(process.argv[2], "utf8"), {});

function inlineText(token) {
  let text = "";
  const links = [];
  for (const child of token.children || []) {
    if (child.type === "text" || child.type === "code_inline") text += child.content;
    else if (child.type === "softbreak") text += " ";
    else if (child.type === "hardbreak") text += "\n";
    else if (child.type === "image") text += child.children.map((c) => c.content).join("");
    else if (child.type === "link_open") links.push(decodeURI(child.attrGet("href")));
  }
  return { text, links };
}

function fenceLanguage(info) {
  const word = info.trim().split(/\s+/)[0] || "";
  if (!word) return "";
  const className = "language-" + word;
  return className.slice(className.lastIndexOf("-") + 1);
}

function parse(i, end) {
  const out = [];
  while (i < end) {
    const t = tokens[i];
    if (t.type === "heading_open") {
      const { text, links } = inlineText(tokens[i + 1]);
      out.push(["heading", Number(t.tag.slice(1)), text, links]);
      i += 3;
    } else if (t.type === "paragraph_open") {
      const { text, links } = inlineText(tokens[i + 1]);
      out.push(["paragraph", text, links]);
      i += 3;
    } else if (t.type === "fence") {
      out.push(["code", fenceLanguage(t.info), t.content]);
      i += 1;
    } else if (t.type === "code_block") {
      out.push(["code", "", t.content]);
      i += 1;
    } else if (t.type === "hr") {
      out.push(["rule"]);
      i += 1;
    } else if (t.type.endsWith("_open") && ["blockquote_open", "bullet_list_open", "ordered_list_open", "list_item_open", "table_open"].includes(t.type)) {
      let depth = 1;
      let j = i + 1;
      for (; j < end && depth > 0; ++j) {
        if (tokens[j].nesting === 1 && tokens[j].type === t.type) depth++;
        if (tokens[j].nesting === -1 && tokens[j].type === t.type.replace("_open", "_close")) depth--;
      }
      const inner = i + 1;
      const close = j - 1;
      if (t.type === "table_open") {
        const rows = [];
        let row = null;
        for (let k = inner; k < close; ++k) {
          if (tokens[k].type === "tr_open") row = [];
          else if (tokens[k].type === "tr_close") rows.push(row);
          else if (tokens[k].type === "inline") row.push(inlineText(tokens[k]).text);
        }
        // What the viewer shows: a head without any text gives its place to
        // the first body row.
        if (rows.length && rows[0].every((cell) => !cell.trim())) rows.shift();
        out.push(["table", rows]);
      } else if (t.type === "blockquote_open") {
        out.push(["quote", parse(inner, close)]);
      } else if (t.type === "bullet_list_open") {
        out.push(["bulletList", parse(inner, close)]);
      } else if (t.type === "ordered_list_open") {
        out.push(["orderedList", Number(t.attrGet("start") || 1), parse(inner, close)]);
      } else {
        out.push(["listItem", parse(inner, close)]);
      }
      i = j;
    } else {
      i += 1;
    }
  }
  return out;
}

process.stdout.write(JSON.stringify(parse(0, tokens.length)));
