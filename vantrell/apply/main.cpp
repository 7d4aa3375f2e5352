// vantrell: installs a downloaded, signed update of the app bundle.
// Flags are read as Go's flag package reads them, since the update client
// and the release scripts were written against that behaviour.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "update/apply.h"
#include "update/update.h"

namespace {

// Tells which of a Flag's three pointers is in use.
enum class Kind { text, boolean, int64 };

// One command-line flag and where its value goes. Just the pointer that matches the kind is set,
// and parseFlags follows it without a null check, so a new entry has to fill the right one. The
// name has no dash.
struct Flag {
  const char* name;
  Kind kind;
  const char* help;
  std::string* text = nullptr;
  bool* boolean = nullptr;
  int64_t* number = nullptr;
};

// Setting bit 0x20 lowers ASCII letters but alters other characters too, so the result is good
// only for comparing with letters.
char lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores may stand only between digits or between a base prefix and a digit: "1_000" and
// "0x_1F" pass, "_1", "1__0" and "1_" do not. saw holds the kind of the last character: '^' for
// the start, '0' for a digit, '_' for an underscore and '!' for anything else.
bool underscoreOk(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, which is what lets an underscore follow it.
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if ((s[i] >= '0' && s[i] <= '9') || (hex && lower(s[i]) >= 'a' && lower(s[i]) <= 'f')) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// strconv.ParseInt(s, 0, 64); the error is "parse error" or "value out of range".
const char* parseInt(std::string_view s0, int64_t& out) {
  // out is written only on success, so a failed parse leaves the flag's default alone.
  if (s0.empty()) return "parse error";
  std::string_view s = s0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return "parse error";
  }
  const std::string_view digits0 = s;
  unsigned base = 10;
  // The prefix picks the base: "0x10" is 16, "0b10" is 2, and a bare leading zero means octal, so
  // "010" is 8. A lone "0x" is too short for a prefix, is read as octal and fails at the x. A lone
  // "0" leaves no digits and gives 0.
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  // The smallest n for which n * base no longer fits in 64 bits; in base 10 that is
  // 1844674407370955162.
  const uint64_t cutoff = UINT64_MAX / base + 1;
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (lower(c) >= 'a' && lower(c) <= 'z') d = unsigned(lower(c) - 'a' + 10);
    else return "parse error";
    if (d >= base) return "parse error";
    if (n >= cutoff) return "value out of range";
    n *= base;
    uint64_t n1 = n + d;
    // The product fitted but adding the digit wrapped around, which shows as a smaller number.
    if (n1 < n) return "value out of range";
    n = n1;
  }
  // Checked on the text with its prefix, since an underscore right after the prefix is allowed.
  if (underscores && !underscoreOk(digits0)) return "parse error";
  // The negative range reaches one further: -9223372036854775808 is valid, the same number without
  // the sign is not.
  const uint64_t limit = uint64_t(1) << 63;
  if (!neg && n >= limit) return "value out of range";
  if (neg && n > limit) return "value out of range";
  // Negated while still unsigned, because negating the lowest int64_t as a signed number would
  // overflow.
  out = neg ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
  return nullptr;
}

// Returns whether the text was understood; the value itself goes to out. Only these exact
// spellings count, so "yes" and "tRUE" are refused.
bool parseBool(std::string_view s, bool& out) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    if (s == t) return out = true, true;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    if (s == f) return out = false, true;
  return false;
}

void usage(const char* program, const std::vector<Flag>& flags) {
  std::vector<const Flag*> sorted;
  for (const auto& f : flags) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return std::string_view(a->name) < b->name; });
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const Flag* f : sorted) {
    std::string line = "  -" + std::string(f->name);
    if (f->kind == Kind::text) line += " string";
    if (f->kind == Kind::int64) line += " int";
    // A line of at most four characters, such as "  -x", has its help on the same line after a
    // tab; longer ones put it on the next.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += f->help;
    out += line + "\n";
  }
  std::fputs(out.c_str(), stderr);
}

// Returns -1 to go on, else the exit status.
int parseFlags(int argc, char** argv, std::vector<Flag>& flags) {
  const char* program = argc > 0 ? argv[0] : "vantrell";
  auto failf = [&](const std::string& msg) {
    std::fprintf(stderr, "%s\n", msg.c_str());
    usage(program, flags);
    return 2;
  };
  for (int i = 1; i < argc;) {
    std::string_view s = argv[i];
    // The first argument that is not a flag ends the parsing, and so does a single "-".
    if (s.size() < 2 || s[0] != '-') break;
    size_t minuses = 1;
    if (s[1] == '-') {
      minuses = 2;
      if (s.size() == 2) break;
    }
    std::string_view name = s.substr(minuses);
    if (name.empty() || name[0] == '-' || name[0] == '=') return failf("bad flag syntax: " + std::string(s));
    ++i;
    bool hasValue = false;
    std::string_view value;
    // Splits at the first "=" only, so "-key=ab==" gives the name "key" and the value "ab==", with
    // the base64 padding kept.
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      hasValue = true;
      name = name.substr(0, eq);
    }
    Flag* flag = nullptr;
    for (auto& f : flags)
      if (name == f.name) flag = &f;
    if (!flag) {
      // Reached only when no flag has that name, so a defined "h" or "help" would win. Asking for
      // help is no error and exits with 0.
      if (name == "help" || name == "h") {
        usage(program, flags);
        return 0;
      }
      return failf("flag provided but not defined: -" + std::string(name));
    }
    // A boolean never takes the next argument: in "-delta false" the flag is set and "false" then
    // ends the parsing. Turning it off needs "-delta=false".
    if (flag->kind == Kind::boolean) {
      if (!hasValue) {
        *flag->boolean = true;
      } else if (!parseBool(value, *flag->boolean)) {
        return failf("invalid boolean value " + vantrell::quote(value) + " for -" + std::string(name) + ": parse error");
      }
      continue;
    }
    // The next argument is taken whatever it looks like, even with a leading dash, so "-size -5"
    // reads -5.
    if (!hasValue && i < argc) {
      value = argv[i++];
      hasValue = true;
    }
    if (!hasValue) return failf("flag needs an argument: -" + std::string(name));
    if (flag->kind == Kind::text) {
      *flag->text = std::string(value);
    } else if (const char* err = parseInt(value, *flag->number)) {
      return failf("invalid value " + vantrell::quote(value) + " for flag -" + std::string(name) + ": " + err);
    }
  }
  return -1;
}

bool endsWithApp(const std::string& s) { return s.size() >= 4 && s.compare(s.size() - 4, 4, ".app") == 0; }

}  // namespace

// Exits with 0 when the update is installed or help was asked for, 2 for wrong usage and 1 when
// the update fails.
int main(int argc, char** argv) {
  std::string app, file, signature, key, from, version;
  bool delta = false, archive = false;
  int64_t size = 0;
  std::vector<Flag> flags = {
      {"app", Kind::text, "the app bundle to replace", &app},
      {"file", Kind::text, "the downloaded delta or archive", &file},
      {"delta", Kind::boolean, "the file is a delta update", nullptr, &delta},
      {"archive", Kind::boolean, "the file is the archive", nullptr, &archive},
      {"size", Kind::int64, "its size, from the manifest", nullptr, nullptr, &size},
      {"signature", Kind::text, "its signature, from the manifest", &signature},
      {"key", Kind::text, "the public key updates are signed with", &key},
      {"from", Kind::text, "the app's version", &from},
      {"version", Kind::text, "the version it updates to", &version},
  };
  if (int status = parseFlags(argc, argv, flags); status >= 0) return status;

  // delta == archive holds when both or neither are given. A missing size, key or signature is not
  // caught here but by Apply, which rejects a size below 1 and text that does not decode to the
  // right length.
  if (!endsWithApp(app) || file.empty() || delta == archive || from.empty() || version.empty()) {
    std::fputs("vantrell: needs -app, -file, -delta or -archive, -size, -signature, -key, -from and -version\n", stderr);
    return 2;
  }
  if (vantrell::Error e = vantrell::Apply(app, file, delta, size, signature, key, from, version)) {
    std::fprintf(stderr, "vantrell: %s\n", e.text.c_str());
    return 1;
  }
  return 0;
}
