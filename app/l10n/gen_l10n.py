#!/usr/bin/env python3
"""Builds the typed message catalogue from the per-locale JSON files.

Each <locale>.json maps a key to a message in a subset of ICU MessageFormat:
  {1}                        text placeholder, inserted as given
  {1, number}                int placeholder, plain ASCII digits
  {1, number, int64}         the same for counts that can exceed int
  {1, plural, =1 {..} one {..} few {..} many {..} other {..}}
                             int count; =1 serves the count 1 only (a form
                             that spells the digit), one serves the whole
                             category; {1} inside the forms is the count
  {1, select, day {..} other {..}}
                             text choice
Apostrophes follow ICU: '' is one apostrophe, and an apostrophe before
{ } | or (inside a plural) # starts a quoted literal; any other apostrophe
is literal text.

en.json holds every key. Every other locale lists every key too; null means
"not translated yet" and falls back to English. zh_Hant lists only the keys
whose text differs from zh and inherits the rest. shared.json lists groups of
keys that must read the same in every locale.

Refuses (exit status 1, nothing written) on syntax errors, missing or unknown
keys, placeholders that differ from English, plural categories the locale does
not have, and shared groups that differ. Prints per locale how many keys still
fall back to English.
"""

import json
import os
import re
import sys

LOCALES = ["de", "en", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt", "ru", "sv", "uk", "zh", "zh_Hant"]

# The catalogue's forms each locale can reach: CLDR cardinal categories with
# two folded into few (no locale here has zero or two of its own).
PLURAL_FORMS = {
    "de": {"one", "other"}, "en": {"one", "other"}, "it": {"one", "many", "other"},
    "nl": {"one", "other"}, "sv": {"one", "other"},
    "es": {"one", "many", "other"}, "fr": {"one", "many", "other"}, "pt": {"one", "many", "other"},
    "pl": {"one", "few", "many", "other"}, "ru": {"one", "few", "many", "other"},
    "uk": {"one", "few", "many", "other"},
    "ja": {"other"}, "ko": {"other"}, "zh": {"other"}, "zh_Hant": {"other"},
}

KEY_RE = re.compile(r"^[a-z][A-Za-z0-9]*$")
WORD_RE = re.compile(r"^[A-Za-z0-9_.-]+$")
CPP_RESERVED = {"localeName", "delete", "new", "default", "and", "or", "not", "xor", "class", "private",
                "public", "protected", "template", "this", "operator", "return", "switch", "case"}


class DataError(Exception):
    pass


# ---------------------------------------------------------------- parsing

class Arg:
    """A placeholder; kind is text, int, int64, plural or select."""

    def __init__(self, index, kind, forms=None):
        self.index = index
        self.kind = kind
        self.forms = forms or []  # list of (selector, [nodes])


class Parser:
    def __init__(self, text):
        self.s = text
        self.i = 0

    def error(self, what):
        raise DataError(f"{what} at offset {self.i} in {self.s!r}")

    def parse(self):
        nodes = self.nodes(in_plural=None, nested=False)
        if self.i != len(self.s):
            self.error("unmatched '}'")
        return nodes

    def nodes(self, in_plural, nested):
        out = []
        buf = []

        def flush():
            if buf:
                out.append("".join(buf))
                buf.clear()

        s = self.s
        while self.i < len(s):
            c = s[self.i]
            if c == "'":
                nxt = s[self.i + 1] if self.i + 1 < len(s) else ""
                if nxt == "'":
                    buf.append("'")
                    self.i += 2
                elif nxt in "{}|" or (nxt == "#" and in_plural is not None):
                    # Quoted literal up to the next lone apostrophe.
                    self.i += 1
                    while True:
                        if self.i >= len(s):
                            self.error("unterminated quote")
                        if s[self.i] == "'":
                            if self.i + 1 < len(s) and s[self.i + 1] == "'":
                                buf.append("'")
                                self.i += 2
                                continue
                            self.i += 1
                            break
                        buf.append(s[self.i])
                        self.i += 1
                else:
                    buf.append("'")
                    self.i += 1
            elif c == "{":
                flush()
                out.append(self.argument())
            elif c == "}":
                if not nested:
                    self.error("unmatched '}'")
                break
            elif c == "#" and in_plural is not None:
                flush()
                out.append(Arg(in_plural, "count"))
                self.i += 1
            else:
                buf.append(c)
                self.i += 1
        flush()
        return out

    def skip_ws(self):
        while self.i < len(self.s) and self.s[self.i] in " \t\n":
            self.i += 1

    def word(self):
        self.skip_ws()
        start = self.i
        while self.i < len(self.s) and self.s[self.i] not in " \t\n,{}":
            self.i += 1
        return self.s[start:self.i]

    def expect(self, c):
        self.skip_ws()
        if self.i >= len(self.s) or self.s[self.i] != c:
            self.error(f"expected {c!r}")
        self.i += 1

    def argument(self):
        self.i += 1  # {
        name = self.word()
        if not name.isdigit() or name.startswith("0"):
            self.error(f"placeholder {name!r} is not a positive number")
        index = int(name)
        self.skip_ws()
        if self.s[self.i:self.i + 1] == "}":
            self.i += 1
            return Arg(index, "text")
        self.expect(",")
        kind = self.word()
        if kind == "number":
            self.skip_ws()
            style = ""
            if self.s[self.i:self.i + 1] == ",":
                self.i += 1
                style = self.word()
                if style != "int64":
                    self.error(f"unknown number style {style!r}")
            self.expect("}")
            return Arg(index, "int64" if style else "int")
        if kind not in ("plural", "select"):
            self.error(f"unknown argument type {kind!r}")
        self.expect(",")
        forms = []
        while True:
            self.skip_ws()
            if self.s[self.i:self.i + 1] == "}":
                self.i += 1
                break
            sel = self.word()
            if not sel:
                self.error("expected a form name")
            self.expect("{")
            body = self.nodes(in_plural=index if kind == "plural" else None, nested=True)
            if self.i >= len(self.s):
                self.error("unterminated form")
            self.i += 1  # }
            forms.append((sel, body))
        return Arg(index, kind, forms)


def walk_args(nodes):
    for n in nodes:
        if isinstance(n, Arg):
            yield n
            for _, body in n.forms:
                yield from walk_args(body)


class Message:
    def __init__(self, locale, key, text):
        self.locale = locale
        self.key = key
        self.text = text
        try:
            self.nodes = Parser(text).parse()
            self.params = self.check()
        except DataError as e:
            raise DataError(f"{locale}: {key}: {e}") from None

    def check(self):
        """Returns {index: type} and checks the forms of plurals and selects."""
        params = {}
        plural_args = set()
        for a in walk_args(self.nodes):
            if a.kind == "plural":
                plural_args.add(a.index)
        for a in walk_args(self.nodes):
            kind = a.kind
            if kind in ("plural", "count"):
                kind = "int"
            elif kind == "select":
                kind = "text"
            elif kind == "text" and a.index in plural_args:
                kind = "int"  # {1} inside the forms of its own plural
            if a.kind in ("plural", "select"):
                names = [s for s, _ in a.forms]
                if len(set(names)) != len(names):
                    raise DataError(f"a form is given twice in {{{a.index}, {a.kind}}}")
                if "other" not in names:
                    raise DataError(f"{{{a.index}, {a.kind}}} has no other form")
                for sel in names:
                    if a.kind == "plural":
                        if sel != "=1" and sel not in PLURAL_FORMS[self.locale]:
                            raise DataError(f"plural category {sel!r} does not exist in this locale")
                    elif not WORD_RE.match(sel):
                        raise DataError(f"bad select case {sel!r}")
            prev = params.get(a.index)
            if prev is None or prev == kind:
                params[a.index] = kind
            elif {prev, kind} == {"int", "int64"}:
                params[a.index] = "int64"
            else:
                raise DataError(f"placeholder {{{a.index}}} is used both as {prev} and as {kind}")
        if params and sorted(params) != list(range(1, len(params) + 1)):
            raise DataError(f"placeholders {sorted(params)} leave a gap")
        return params

# ---------------------------------------------------------------- loading

def load_json(path):
    with open(path, encoding="utf-8") as f:
        try:
            return json.load(f, object_pairs_hook=pairs_no_duplicates)
        except json.JSONDecodeError as e:
            raise DataError(f"{os.path.basename(path)}: {e}") from None


def pairs_no_duplicates(pairs):
    out = {}
    for k, v in pairs:
        if k in out:
            raise DataError(f"key {k!r} is given twice")
        out[k] = v
    return out


def load(data_dir):
    raw = {}
    for loc in LOCALES:
        path = os.path.join(data_dir, f"{loc}.json")
        if not os.path.exists(path):
            raise DataError(f"{loc}.json is missing")
        raw[loc] = load_json(path)
        if not isinstance(raw[loc], dict):
            raise DataError(f"{loc}.json is not an object")
    shared_path = os.path.join(data_dir, "shared.json")
    shared = load_json(shared_path) if os.path.exists(shared_path) else []

    en_keys = list(raw["en"])
    for k in en_keys:
        if not KEY_RE.match(k) or k in CPP_RESERVED:
            raise DataError(f"en: {k!r} is not a usable key name")
        if not isinstance(raw["en"][k], str):
            raise DataError(f"en: {k}: English needs a text")

    msgs = {loc: {} for loc in LOCALES}
    for loc in LOCALES:
        data = raw[loc]
        for k in data:
            if k not in raw["en"]:
                raise DataError(f"{loc}: unknown key {k!r}")
        for k in en_keys:
            if k not in data:
                if loc == "zh_Hant":
                    continue  # inherits from zh
                raise DataError(f"{loc}: key {k!r} is missing (write null to leave it on English)")
            v = data[k]
            if v is None:
                if loc == "en":
                    raise DataError(f"en: {k}: English needs a text")
                continue
            if not isinstance(v, str):
                raise DataError(f"{loc}: {k}: a message must be a text or null")
            msgs[loc][k] = Message(loc, k, v)

    for loc in LOCALES:
        for k, m in msgs[loc].items():
            en = msgs["en"][k]
            if m.params != en.params:
                raise DataError(f"{loc}: {k}: placeholders {describe(m.params)} differ from English {describe(en.params)}")

    for group in shared:
        if not isinstance(group, list) or len(group) < 2:
            raise DataError(f"shared.json: {group!r} is not a group of keys")
        for k in group:
            if k not in raw["en"]:
                raise DataError(f"shared.json: unknown key {k!r}")
        for loc in LOCALES:
            texts = {resolve(msgs, loc, k)[1] for k in group}
            if len(texts) != 1:
                raise DataError(f"{loc}: keys {', '.join(group)} must read the same")

    return en_keys, msgs


def resolve(msgs, loc, key):
    """The locale whose text a key shows, and that text."""
    chain = [loc, "zh", "en"] if loc == "zh_Hant" else [loc, "en"]
    for c in chain:
        if key in msgs[c]:
            return c, msgs[c][key].text
    raise AssertionError(key)


def describe(params):
    return "{" + ", ".join(f"{{{i}}} {t}" for i, t in sorted(params.items())) + "}"


# ---------------------------------------------------------------- C++ output

CPP_TYPES = {"text": "const QString&", "int": "int", "int64": "qint64"}


def class_name(loc):
    return "AppLocalizations" + "".join(p[:1].upper() + p[1:] for p in loc.split("_"))


def cpp_string(text):
    out = []
    for ch in text:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif o < 0x20 or o == 0x7F:
            out.append(f"\\x{o:02x}\"u\"")
        elif o < 0x80:
            out.append(ch)
        elif o <= 0xFFFF:
            out.append(f"\\u{o:04X}")
        else:
            out.append(f"\\U{o:08X}")
    return 'QStringLiteral("' + "".join(out) + '")'


def signature(key, params):
    args = ", ".join(f"{CPP_TYPES[params[i]]} p{i}" for i in sorted(params))
    return f"{key}({args})"


def emit_nodes(nodes, params, out, indent, counter):
    pad = "  " * indent
    for n in nodes:
        if isinstance(n, str):
            out.append(f"{pad}r += {cpp_string(n)};")
        elif n.kind in ("text", "count", "int", "int64"):
            if params[n.index] == "text":
                out.append(f"{pad}r += p{n.index};")
            else:
                out.append(f"{pad}r += QString::number(p{n.index});")
        elif n.kind == "plural":
            names = {s for s, _ in n.forms}
            flags = []
            for sel, flag in (("=1", "PluralExact1"), ("one", "PluralOne"), ("few", "PluralFew"), ("many", "PluralMany")):
                if sel in names:
                    flags.append(flag)
            mask = " | ".join(flags) if flags else "0"
            out.append(f"{pad}switch (pluralForm(localeName(), p{n.index}, {mask})) {{")
            enum = {"=1": "PluralExact1", "one": "PluralOne", "few": "PluralFew", "many": "PluralMany", "other": "PluralOther"}
            for sel, body in sorted(n.forms, key=lambda f: f[0] == "other"):
                label = "default:" if sel == "other" else f"case {enum[sel]}:"
                out.append(f"{pad}{label} {{")
                emit_nodes(body, params, out, indent + 1, counter)
                out.append(f"{pad}  break;")
                out.append(f"{pad}}}")
            out.append(f"{pad}}}")
        elif n.kind == "select":
            counter[0] += 1
            cases = [s for s, _ in n.forms if s != "other"]
            var = f"cases{counter[0]}"
            out.append(f"{pad}static const char16_t* const {var}[] = {{{', '.join('u' + json.dumps(c) for c in cases)}}};")
            out.append(f"{pad}switch (selectCase(p{n.index}, {var}, {len(cases)})) {{")
            for idx, (sel, body) in enumerate([f for f in n.forms if f[0] != "other"]):
                out.append(f"{pad}case {idx}: {{")
                emit_nodes(body, params, out, indent + 1, counter)
                out.append(f"{pad}  break;")
                out.append(f"{pad}}}")
            other = next(body for sel, body in n.forms if sel == "other")
            out.append(f"{pad}default: {{")
            emit_nodes(other, params, out, indent + 1, counter)
            out.append(f"{pad}  break;")
            out.append(f"{pad}}}")
            out.append(f"{pad}}}")
        else:
            raise AssertionError(n.kind)


def emit_body(msg, params):
    if len(msg.nodes) == 1 and isinstance(msg.nodes[0], str) and not params:
        return [f"  return {cpp_string(msg.nodes[0])};"]
    if not msg.nodes:
        return ["  return QString();"]
    out = ["  QString r;"]
    emit_nodes(msg.nodes, params, out, 1, [0])
    out.append("  return r;")
    return out


GUARD = "// Generated by gen_l10n.py from the locale JSON files; do not edit.\n"


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def generate(out_dir, en_keys, msgs):
    en = msgs["en"]
    os.makedirs(out_dir, exist_ok=True)

    # The abstract catalogue.
    h = [GUARD, "#pragma once", "", "#include <QString>", "#include <QtGlobal>", "", "#include <utility>", "",
         '#include "l10n/l10n_support.h"', "", "namespace kirro {", "",
         "// The message catalogue of one locale: one getter per plain message and one",
         "// method per message with parameters, named by the key. Parameters come in",
         "// the order of their placeholders {1}, {2}, ...: QString for a text the caller",
         "// has formatted, int for an integer or a plural count (qint64 where the count",
         "// can exceed int). Integers are written as plain ASCII digits in every locale.",
         "class AppLocalizations {",
         "public:",
         "  virtual ~AppLocalizations() = default;",
         "  AppLocalizations(const AppLocalizations&) = delete;",
         "  AppLocalizations& operator=(const AppLocalizations&) = delete;",
         "",
         "  // The canonical locale (\"de\", \"en\", ..., \"zh\", \"zh_Hant\") whose plural rules apply.",
         "  const QString& localeName() const { return localeName_; }",
         ""]
    for k in en_keys:
        h.append(f"  virtual QString {signature(k, en[k].params)} const = 0;")
    h += ["", "protected:", "  explicit AppLocalizations(QString localeName) : localeName_(std::move(localeName)) {}", "",
          "private:", "  QString localeName_;", "};", "", "}  // namespace kirro", ""]
    write_if_changed(os.path.join(out_dir, "app_localizations_base.h"), "\n".join(h))

    counts = {}
    for loc in LOCALES:
        cls = class_name(loc)
        base = "AppLocalizationsZh" if loc == "zh_Hant" else "AppLocalizations"
        own = [k for k in en_keys if k in msgs[loc]]
        if loc == "zh_Hant":
            own = [k for k in own if k not in msgs["zh"] or msgs["zh"][k].text != msgs[loc][k].text]
        fallback = [k for k in en_keys if resolve(msgs, loc, k)[0] == "en"] if loc != "en" else []
        counts[loc] = len(fallback)
        declared = own + ([] if loc == "zh_Hant" else fallback)

        hh = [GUARD, "#pragma once", "", '#include "l10n/app_localizations_base.h"']
        if loc == "zh_Hant":
            hh.append('#include "l10n/app_localizations_zh.h"')
        hh += ["", "namespace kirro {", "", f"class {cls} : public {base} {{", "public:"]
        if loc == "zh_Hant":
            hh.append(f'  {cls}() : {base}(QStringLiteral("{loc}")) {{}}')
        else:
            hh.append(f'  {cls}() : {cls}(QStringLiteral("{loc}")) {{}}')
        hh.append("")
        for k in declared:
            hh.append(f"  QString {signature(k, en[k].params)} const override;")
        if loc != "zh_Hant":
            hh += ["", "protected:", f"  explicit {cls}(QString localeName) : {base}(std::move(localeName)) {{}}"]
        hh += ["};", "", "}  // namespace kirro", ""]
        write_if_changed(os.path.join(out_dir, f"app_localizations_{loc.lower()}.h"), "\n".join(hh))

        cc = [GUARD, f'#include "l10n/app_localizations_{loc.lower()}.h"', ""]
        if fallback and loc != "zh_Hant":
            cc.append("// Messages not translated yet show the English text.")
        cc += ["", "namespace kirro {", ""]
        for k in own:
            params = en[k].params
            cc.append(f"QString {cls}::{signature(k, params)} const {{")
            cc += emit_body(msgs[loc][k], params)
            cc += ["}", ""]
        if loc != "zh_Hant":
            for k in fallback:
                params = en[k].params
                args = ", ".join(f"p{i}" for i in sorted(params))
                cc.append(f"QString {cls}::{signature(k, params)} const {{")
                cc.append(f"  return englishCatalogue().{k}({args});")
                cc += ["}", ""]
        cc += ["}  // namespace kirro", ""]
        write_if_changed(os.path.join(out_dir, f"app_localizations_{loc.lower()}.cpp"), "\n".join(cc))
    return counts


def main(argv):
    if len(argv) != 3:
        print("usage: gen_l10n.py DATA_DIR OUT_DIR", file=sys.stderr)
        return 2
    data_dir, out_dir = argv[1], argv[2]
    try:
        en_keys, msgs = load(data_dir)
    except DataError as e:
        print(f"l10n: refused: {e}", file=sys.stderr)
        return 1
    counts = generate(out_dir, en_keys, msgs)
    for loc in LOCALES:
        if loc != "en":
            print(f"l10n: {loc}: {counts[loc]} of {len(en_keys)} keys fall back to English")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
