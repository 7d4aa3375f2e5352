#pragma once
// Regular expressions with JavaScript semantics on top of QRegularExpression
// (PCRE2). The grammars are defined in JavaScript's dialect; PCRE2 differs:
//   \s    JS: Unicode white space + U+FEFF; PCRE2 (no UCP): ASCII only
//   .     JS: anything but \n \r U+2028 U+2029; PCRE2: anything but \n
//   $     JS: end of input (without m); PCRE2: also before a final \n
//   ^ $   with m, JS also breaks lines at \r U+2028 U+2029
//   \uXXXX  PCRE2 wants \x{XXXX}
// \d, \w and \b stay ASCII because UCP is never switched on.
// Lookbehinds must still have a bounded length (a PCRE2 limit).

#include <QRegularExpression>
#include <QString>

namespace kirro {

enum JsFlag : unsigned {
    JsNone = 0,
    // Case folding as JavaScript's i flag: every script (PCRE2 caseless).
    JsIgnoreCase = 1,
    // Case folding for ASCII letters only; other scripts match as written.
    JsAsciiIgnoreCase = 2,
    // ^ and $ at line terminators.
    JsMultiline = 4,
    // . also matches line terminators.
    JsDotAll = 8,
};

// The PCRE2 pattern for a JavaScript pattern. Throws std::logic_error for
// syntax it does not translate (\S or \W inside a class when ASCII folding).
QString translateJsPattern(const QString& pattern, unsigned flags = JsNone);

// Compiles once; throws std::logic_error when the pattern is invalid, so a
// bad constant fails the first test that touches it.
QRegularExpression jsRegex(const QString& pattern, unsigned flags = JsNone);

// JavaScript's \s as a class body (without brackets), for hand-written classes.
QString jsSpaceClassBody();

// True for a character JavaScript's \s matches.
bool isJsSpace(QChar c);

// JavaScript's String.prototype.trim.
QString jsTrim(const QString& s);

// The engine refuses to match a subject holding a lone surrogate, where
// JavaScript treats it as one more code unit. This is the text with every lone
// surrogate replaced by U+FFFD: same length, so offsets still hold.
QString jsSubject(const QString& s);

} // namespace kirro
