#!/usr/bin/env python3
"""Writes src/varnock/email/BounceTables.cpp from tools/bounce/bounce_phrases.txt.

The phrase file holds the twelve tables of the bounce classifier, each opened by a line
"[name count]". Every table must have exactly the number of rows its opening line states; the
script fails (exit status 1, nothing written) when one does not, when a table is missing or
doubled, or when a row cannot be read. Rows are kept as UTF-8 and written as C strings whose
non-ASCII bytes are octal escapes, so the output does not depend on the compiler's source charset.

    python3 tools/bounce/gen_bounce_tables.py [--check]

With --check the file is not written; the script fails when the one in the tree differs from what
it would write.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SOURCE = os.path.join(HERE, "bounce_phrases.txt")
OUTPUT = os.path.join(ROOT, "src", "varnock", "email", "BounceTables.cpp")

# The tables in the order BounceTables.h declares them, with the member name each becomes.
TABLES = [
    ("subject", "subject"),
    ("sender", "sender"),
    ("recipient-marker", "recipientMarker"),
    ("over-limit", "overLimit"),
    ("challenge-response", "challengeResponse"),
    ("auto-reply-body", "autoReplyBody"),
    ("auto-reply-subject", "autoReplySubject"),
    ("mailbox-full", "mailboxFull"),
    ("unsubscribe", "unsubscribe"),
    ("virus", "virus"),
    ("no-such-user", "noSuchUser"),
    ("delayed", "delayed"),
]

# The rows whose text is a setting, and the BounceSetting each stands for.
SETTINGS = {
    "sender-provider-1": "SenderProvider1",
    "sender-provider-2": "SenderProvider2",
    "sender-provider-3": "SenderProvider3",
    "sender-provider-4": "SenderProvider4",
    "marker-service-host": "MarkerServiceHost",
    "verify-service-1": "VerifyService1",
    "verify-service-2": "VerifyService2",
}

ESCAPES = {"r": "\r", "n": "\n", '"': '"', "\\": "\\"}


class PhraseError(Exception):
    pass


def unquote(text, where):
    if len(text) < 2 or not text.startswith('"') or not text.endswith('"'):
        raise PhraseError(f"{where}: a row is a quoted text or @setting NAME")
    body = text[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in ESCAPES:
                raise PhraseError(f"{where}: unknown escape in {text}")
            out.append(ESCAPES[body[i + 1]])
            i += 2
            continue
        if c == '"':
            raise PhraseError(f"{where}: unescaped double quote in {text}")
        out.append(c)
        i += 1
    row = "".join(out)
    if not row:
        raise PhraseError(f"{where}: empty row (an empty row would end the table)")
    return row


def read_tables(path):
    tables = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            where = f"{os.path.basename(path)}:{number}"
            if not line.strip() or line.startswith("#"):
                continue
            head = re.fullmatch(r"\[([a-z-]+) (\d+)\]", line)
            if head:
                name = head.group(1)
                if name in tables:
                    raise PhraseError(f"{where}: table {name} appears twice")
                current = {"count": int(head.group(2)), "rows": []}
                tables[name] = current
                continue
            if current is None:
                raise PhraseError(f"{where}: row before the first table")
            if line.startswith("@setting "):
                setting = line[len("@setting "):].strip()
                if setting not in SETTINGS:
                    raise PhraseError(f"{where}: unknown setting {setting}")
                current["rows"].append(("setting", setting))
            else:
                current["rows"].append(("text", unquote(line, where)))
    known = {name for name, _ in TABLES}
    for name in tables:
        if name not in known:
            raise PhraseError(f"unknown table {name}")
    for name, _ in TABLES:
        if name not in tables:
            raise PhraseError(f"table {name} is missing")
        got = len(tables[name]["rows"])
        want = tables[name]["count"]
        if got != want:
            raise PhraseError(f"table {name} has {got} rows, its count says {want}")
    return tables


def c_string(text):
    out = ['"']
    for b in text.encode("utf-8"):
        ch = chr(b)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif 0x20 <= b < 0x7F:
            # "??" followed by another character could form a trigraph in older modes.
            if ch == "?" and out[-1] == "?":
                out.append("\\?")
            else:
                out.append(ch)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def render(tables):
    lines = [
        "// Generated by tools/bounce/gen_bounce_tables.py from tools/bounce/bounce_phrases.txt.",
        "// Do not edit: change the phrase file and run the script again.",
        "#include <varnock/email/BounceTables.h>",
        "",
        "namespace varnock {",
        "",
        "namespace {",
        "",
        "// clang-format off",
        "",
        "constexpr BounceSetting kText = BounceSetting::None;",
        "",
        "template <unsigned N> constexpr BounceTable tableOf(const BounceRow (&rows)[N])",
        "{",
        "    return {rows, N};",
        "}",
    ]
    for name, member in TABLES:
        lines.append("")
        lines.append(f"// {name}: {tables[name]['count']} rows")
        array = "k" + member[0].upper() + member[1:] + "Rows"
        lines.append(f"constexpr BounceRow {array}[] = {{")
        for kind, value in tables[name]["rows"]:
            if kind == "setting":
                lines.append(f"    {{nullptr, BounceSetting::{SETTINGS[value]}}},")
            else:
                lines.append(f"    {{{c_string(value)}, kText}},")
        lines.append("};")
    lines.append("")
    lines.append("// clang-format on")
    lines.append("")
    lines.append("} // namespace")
    lines.append("")
    for name, member in TABLES:
        array = "k" + member[0].upper() + member[1:] + "Rows"
        lines.append(f"const BounceTable BounceTables::{member} = tableOf({array});")
    lines.append("")
    lines.append("} // namespace varnock")
    return "\n".join(lines) + "\n"


def main(argv):
    check = "--check" in argv[1:]
    try:
        text = render(read_tables(SOURCE))
    except (PhraseError, OSError, UnicodeDecodeError) as e:
        print(f"gen_bounce_tables: {e}", file=sys.stderr)
        return 1
    if check:
        try:
            with open(OUTPUT, encoding="utf-8") as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            print(f"gen_bounce_tables: {OUTPUT} is not what the phrase file gives", file=sys.stderr)
            return 1
        return 0
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
