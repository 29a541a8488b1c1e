"""Splits command lines with python's shlex, as an independent tokeniser.

Reads a JSON list of command lines on standard input and prints the JSON
list of their token lists. Mode "connectors" splits as a POSIX shell with
"|", ";" and "&" runs as tokens of their own; mode "plain" is shlex.split.
"""
import json
import shlex
import sys


def split_with_connectors(line):
    lexer = shlex.shlex(line, posix=True, punctuation_chars="|;&")
    lexer.whitespace_split = True
    lexer.commenters = ""
    return list(lexer)


def main():
    mode = sys.argv[1]
    lines = json.loads(sys.stdin.read())
    split = split_with_connectors if mode == "connectors" else shlex.split
    print(json.dumps([split(line) for line in lines]))


main()
