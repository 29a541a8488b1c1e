// Splits command lines with the shell-quote package, as an independent
// tokeniser. Reads a JSON list of command lines on standard input and prints
// the JSON list of their token lists; an operator becomes its text, anything
// else that is not a word (a glob, a comment) the text "<not a word>".
const { parse } = require('shell-quote');
const fs = require('fs');

const lines = JSON.parse(fs.readFileSync(0, 'utf8'));
const split = (line) =>
  parse(line).map((token) => {
    if (typeof token === 'string') return token;
    if (Object.keys(token).length === 1 && typeof token.op === 'string') return token.op;
    return '<not a word>';
  });
console.log(JSON.stringify(lines.map(split)));
