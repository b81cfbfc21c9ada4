#!/usr/bin/python3
"""Fills the @NAME@ fields of a demo file, as scripts/demo and demo/live/pair write them.

Usage: fill_fields.py TEMPLATE OUT xml|text

@DB_HOST@, @DB_NAME@, @DB_USER@ and @DB_PASSWORD@ come from the QUILLMAR_TEST_DB_* variables
that scripts/test-db env prints (when set); any other @NAME@ from the variable DEMO_NAME. Values are
escaped for XML when the third argument says xml. The file is written with mode 0600 (it holds
the database's password); a field left unfilled ends with 1 and writes nothing.
"""
import os
import sys
from xml.sax.saxutils import escape


def main():
    template, out, kind = sys.argv[1:4]
    env = os.environ
    fields = {}
    if "QUILLMAR_TEST_DB_HOST" in env:
        fields = {
            "@DB_HOST@": env["QUILLMAR_TEST_DB_HOST"] + ":" + env["QUILLMAR_TEST_DB_PORT"],
            "@DB_NAME@": env["QUILLMAR_TEST_DB_NAME"],
            "@DB_USER@": env["QUILLMAR_TEST_DB_USER"],
            "@DB_PASSWORD@": env["QUILLMAR_TEST_DB_PASSWORD"],
        }
    for name, value in env.items():
        if name.startswith("DEMO_"):
            fields["@" + name[5:] + "@"] = value
    text = open(template, encoding="utf-8").read()
    for field, value in fields.items():
        text = text.replace(field, escape(value) if kind == "xml" else value)
    if "@" in text.replace("@...@", ""):
        sys.exit("demo: a field of %s is left unfilled" % template)
    fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.fchmod(fd, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
