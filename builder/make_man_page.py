#!/usr/bin/env python3
"""Writes sfxtool's manual page from its own help texts, so that the two never disagree.

    make_man_page.py SFXTOOL OUTPUT

The page holds the program's help, then each command's help, as preformatted text.
"""
import os
import subprocess
import sys


def help_of(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


def commands_of(program_help):
    """The command names listed under 'commands:' in the program's help."""
    names = []
    listing = False
    for line in program_help.splitlines():
        if line == "commands:":
            listing = True
        elif listing and line.startswith("  "):
            names.append(line.split()[0])
        elif listing:
            break
    return names


def summary_of(program_help):
    """The paragraph after the usage line, as one line: the page's NAME."""
    paragraph = program_help.split("\n\n")[1]
    text = " ".join(paragraph.split()).rstrip(".")
    return text[0].lower() + text[1:]


def roff(text):
    """Text that troff prints as it is: backslashes and minus signs escaped, and no line taken for
    a request."""
    lines = []
    for line in text.rstrip("\n").split("\n"):
        line = line.replace("\\", "\\e").replace("-", "\\-")
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return "\n".join(lines)


def verbatim(text):
    return ".nf\n" + roff(text) + "\n.fi\n"


def man_page(tool):
    program_help = help_of(tool, "--help")
    version = help_of(tool, "--version").splitlines()[0]
    page = ['.TH SFXTOOL 1 "" "%s" "User Commands"\n' % roff(version)]
    page.append(".SH NAME\nsfxtool \\- %s\n" % roff(summary_of(program_help)))
    page.append(".SH SYNOPSIS\n" + verbatim(
        "sfxtool <command> [options]\nsfxtool <command> --help\nsfxtool --version [--stub FILE]"))
    page.append(".SH DESCRIPTION\n" + verbatim(program_help))
    page.append(".SH COMMANDS\n")
    for name in commands_of(program_help):
        page.append(".SS %s\n" % roff(name) + verbatim(help_of(tool, name, "--help")))
    page.append(".SS \\-\\-version\n" + verbatim(help_of(tool, "--version", "--help")))
    return "".join(page)


def main():
    tool, output = sys.argv[1:]
    text = man_page(tool)
    with open(output + ".part", "w", encoding="utf-8") as out:
        out.write(text)
    # A build that stops half way leaves no page that looks complete.
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()
