/*
 * Rewrites a JavaScript pattern into one that PCRE2 reads the same way, then compiles it.
 * translateJsPattern() walks the pattern once from left to right, tracking whether it stands
 * inside a character class, because the same character needs different output there. jsRegex()
 * adds the compile options and the validity check. The remaining helpers apply JavaScript's
 * white-space set to plain text and prepare subjects for matching.
 */
#include "base/js_regex.h"

#include <stdexcept>

namespace kirro {

namespace {

// Escapes for PCRE2 to read, without brackets, so they fit inside [...] and [^...] alike.
// isJsSpace() spells out the same set and must change with it.
const QString kSpace = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
const QString kTerminators = QStringLiteral("\\n\\r\\x{2028}\\x{2029}");

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

QChar otherCase(QChar c)
{
    if (c >= u'a' && c <= u'z') return QChar(c.unicode() - 32);
    if (c >= u'A' && c <= u'Z') return QChar(c.unicode() + 32);
    return c;
}

} // namespace

QString jsSpaceClassBody() { return kSpace; }

bool isJsSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x09 || u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x20 || u == 0xA0 ||
           u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F ||
           u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

QString jsTrim(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isJsSpace(s[b])) ++b;
    while (e > b && isJsSpace(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QString jsSubject(const QString& s)
{
    // out stays null until a lone surrogate turns up, so text without one is returned as it came.
    // A proper pair is stepped over whole; in the units 0061 D800 0062 only the middle one is
    // replaced.
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!c.isSurrogate()) continue;
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (out.isNull()) out = s;
        out[i] = QChar::ReplacementCharacter;
    }
    return out.isNull() ? s : out;
}

QString translateJsPattern(const QString& p, unsigned flags)
{
    const bool multiline = flags & JsMultiline;
    const bool dotAll = flags & JsDotAll;
    const bool ascii = flags & JsAsciiIgnoreCase;
    QString out;
    out.reserve(p.size() * 2);
    bool inClass = false;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == u'\\') {
            if (i + 1 >= p.size()) throw std::logic_error("pattern ends in a backslash");
            const QChar n = p[++i];
            if (n == u'u' && i + 4 < p.size() && isHex(p[i + 1]) && isHex(p[i + 2]) && isHex(p[i + 3]) &&
                isHex(p[i + 4])) {
                const QChar lit(char16_t(p.mid(i + 1, 4).toUInt(nullptr, 16)));
                i += 4;
                if (ascii && isAsciiLetter(lit) && !inClass)
                    out += u'[' + QString(lit) + otherCase(lit) + u']';
                else if (ascii && isAsciiLetter(lit))
                    out += QString(lit) + otherCase(lit);
                else
                    out += QStringLiteral("\\x{%1}").arg(lit.unicode(), 4, 16, QChar(u'0'));
                continue;
            }
            if (n == u's') {
                out += inClass ? kSpace : u'[' + kSpace + u']';
                continue;
            }
            if (n == u'S') {
                if (inClass) throw std::logic_error("\\S inside a class is not translated");
                out += QStringLiteral("[^") + kSpace + u']';
                continue;
            }
            if (n == u'/') {
                out += u'/';
                continue;
            }
            // Other escapes pass through as a pair, so the letter of \d or \b is not taken for a
            // literal and folded.
            out += u'\\';
            out += n;
            continue;
        }
        if (inClass) {
            if (c == u']') {
                inClass = false;
                out += c;
                continue;
            }
            if (ascii && isAsciiLetter(c)) {
                // A range of letters gets its other-case range too.
                if (i + 2 < p.size() && p[i + 1] == u'-' && isAsciiLetter(p[i + 2]) &&
                    c.isLower() == p[i + 2].isLower()) {
                    // [a-f] becomes [a-fA-F]; i then skips the dash and the end letter, which are
                    // already written.
                    const QChar e = p[i + 2];
                    out += QString(c) + u'-' + e + otherCase(c) + u'-' + otherCase(e);
                    i += 2;
                    continue;
                }
                out += QString(c) + otherCase(c);
                continue;
            }
            out += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out += c;
            if (i + 1 < p.size() && p[i + 1] == u'^') {
                out += u'^';
                ++i;
            }
            // JS allows "]" first in a class to mean an empty class; PCRE2 reads
            // it as a literal. "[]" matches nothing, "[^]" anything.
            if (i + 1 < p.size() && p[i + 1] == u']') {
                const bool negated = out.endsWith(u'^');
                // Takes back the [ or [^ already written, as the replacement brings its own
                // brackets.
                out.chop(negated ? 2 : 1);
                out += negated ? QStringLiteral("[\\s\\S]") : QStringLiteral("(?!)");
                inClass = false;
                ++i;
            }
            continue;
        }
        if (c == u'.') {
            out += dotAll ? QStringLiteral("[\\s\\S]") : QStringLiteral("[^") + kTerminators + u']';
            continue;
        }
        if (c == u'$') {
            // Both forms consume nothing: the lookahead only peeks at a terminator, and \z, unlike
            // PCRE2's $, does not accept the spot before a final newline.
            out += multiline ? QStringLiteral("(?=[") + kTerminators + QStringLiteral("]|\\z)") : QStringLiteral("\\z");
            continue;
        }
        if (c == u'^') {
            // The double negative reads: no character just before this point that is not a
            // terminator. So it holds at the start of the text, where there is no character at
            // all, as well as after a terminator.
            out += multiline ? QStringLiteral("(?<![^") + kTerminators + QStringLiteral("])") : QStringLiteral("\\A");
            continue;
        }
        if (ascii && isAsciiLetter(c)) {
            // Do not touch group names and flags: "(?<name>" and "(?:" stay.
            if (i >= 2 && p[i - 1] == u'<' && p[i - 2] == u'?') {
                // Copies the name up to its ">"; j - 1 makes the loop's own step land on the ">"
                // next.
                qsizetype j = i;
                while (j < p.size() && p[j] != u'>') out += p[j++];
                i = j - 1;
                continue;
            }
            // k becomes [kK]. The caseless option would not do here, as it folds other scripts
            // too.
            out += u'[' + QString(c) + otherCase(c) + u']';
            continue;
        }
        out += c;
    }
    if (inClass) throw std::logic_error("unterminated class");
    return out;
}

QRegularExpression jsRegex(const QString& pattern, unsigned flags)
{
    QRegularExpression::PatternOptions opts = QRegularExpression::NoPatternOption;
    // Only case folding is passed as an option: the translated text already spells out JsMultiline
    // and JsDotAll with JavaScript's line terminators.
    if (flags & JsIgnoreCase) opts |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression re(translateJsPattern(pattern, flags), opts);
    if (!re.isValid())
        throw std::logic_error(("invalid pattern /" + pattern + "/: " + re.errorString()).toStdString());
    // Compiles for speed now, so the first match does not pay for it.
    re.optimize();
    return re;
}

} // namespace kirro
