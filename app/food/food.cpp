#include "food/food.h"

#include "base/js_regex.h"
#include "base/text_memo.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kirro {

namespace {

// The patterns keep JavaScript's dialect (see store/js_regex.h); "case-insensitive"
// in the grammar folds ASCII letters only.
const QRegularExpression& headingRe()
{
    static const QRegularExpression re = jsRegex(QStringLiteral("^([^:：,，]{1,12})[:：]\\s*(.*)$"));
    return re;
}

const QRegularExpression& macroGroupRe()
{
    static const QRegularExpression re = jsRegex(QStringLiteral("\\s*[(（]([^()（）]*)[)）]$"));
    return re;
}

const QRegularExpression& qtyRe()
{
    static const QRegularExpression re = jsRegex(
        QStringLiteral("^((?:\\d+\\s+\\d+/\\d+|\\d*[½¼¾⅓⅔]|\\d+/\\d+|\\d+(?:\\.\\d+)?)\\s*"
                       "(?:kg|g|克|ml|毫升|l|升|inch|in|\"|寸|个|個|根|片|块|塊|碗|杯|勺|枚|本|つ|切れ|皿|개|잔|장|"
                       "그릇|공기|조각|cups?|bowls?|slices?|pcs|tbsp|tsp|scoops?|oz|x)?)\\s+(.+)$"),
        JsAsciiIgnoreCase);
    return re;
}

// The item separator [,，、], tested by hand: lines are split on it for every item.
bool isItemSeparator(QChar c)
{
    return c == u',' || c == u'，' || c == u'、';
}

const QRegularExpression& mixedRe()
{
    static const QRegularExpression re = jsRegex(QStringLiteral("^(\\d+)\\s+(\\d+)/(\\d+)"));
    return re;
}

const QRegularExpression& trailingPointZeroRe()
{
    static const QRegularExpression re = jsRegex(QStringLiteral("\\.0$"));
    return re;
}

const QRegularExpression& kcalWordRe()
{
    static const QRegularExpression re = jsRegex(QStringLiteral("^\\d+kcal[,，]?$"), JsAsciiIgnoreCase);
    return re;
}

const QRegularExpression& macroWordStripRe()
{
    static const QRegularExpression re = jsRegex(QStringLiteral("[()（）,，]"));
    return re;
}

const QHash<QString, MealKey>& mealWords()
{
    static const QHash<QString, MealKey> words = [] {
        QHash<QString, MealKey> h;
        const auto add = [&h](MealKey key, std::initializer_list<const char16_t*> list) {
            for (const char16_t* w : list) h.insert(QString::fromUtf16(w), key);
        };
        add(MealKey::breakfast,
            {u"breakfast", u"brekkie", u"brunch", u"早餐", u"早饭", u"早飯", u"早上", u"早", u"frühstück",
             u"fruehstueck", u"desayuno", u"petit-déjeuner", u"petit déjeuner", u"petit-déj", u"petit déj",
             u"petit-dej", u"petit dej", u"colazione", u"ontbijt", u"śniadanie", u"sniadanie", u"café da manhã",
             u"café-da-manhã", u"cafe da manha", u"pequeno-almoço", u"frukost", u"завтрак", u"сніданок", u"朝食",
             u"朝ごはん", u"朝ご飯", u"朝", u"아침", u"아침식사", u"아침 식사", u"조식"});
        add(MealKey::lunch,
            {u"lunch", u"午餐", u"午饭", u"午飯", u"中午", u"中饭", u"中飯", u"mittagessen", u"mittag", u"almuerzo",
             u"déjeuner", u"dejeuner", u"pranzo", u"middageten", u"obiad", u"almoço", u"almoco", u"обед", u"обід",
             u"昼食", u"昼ごはん", u"昼ご飯", u"昼", u"ランチ", u"점심", u"점심식사", u"점심 식사"});
        add(MealKey::dinner,
            {u"dinner", u"dinna", u"diner", u"supper", u"晚餐", u"晚饭", u"晚飯", u"晚上", u"abendessen", u"abendbrot",
             u"cena", u"dîner", u"souper", u"avondeten", u"kolacja", u"jantar", u"middag", u"ужин", u"вечеря", u"夕食",
             u"夕ごはん", u"夕ご飯", u"夕飯", u"晩ごはん", u"晩ご飯", u"晩飯", u"夜ごはん", u"夜", u"ディナー", u"저녁",
             u"저녁식사", u"저녁 식사", u"석식"});
        add(MealKey::snack,
            {u"snack", u"snacks", u"加餐", u"零食", u"夜宵", u"下午茶", u"点心", u"點心", u"zwischenmahlzeit",
             u"merienda", u"tentempié", u"en-cas", u"encas", u"en cas", u"collation", u"goûter", u"gouter",
             u"spuntino", u"merenda", u"tussendoortje", u"przekąska", u"przekaska", u"lanche", u"mellanmål",
             u"перекус", u"間食", u"おやつ", u"간식"});
        return h;
    }();
    return words;
}

// A run of ASCII digits as a signed 64-bit integer; none when it does not fit.
std::optional<qint64> readInt(QStringView digits)
{
    qint64 v = 0;
    for (const QChar c : digits) {
        const int d = c.unicode() - u'0';
        if (d < 0 || d > 9) return std::nullopt;
        if (v > (std::numeric_limits<qint64>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Digits with an optional point; none when the value is not finite (hundreds of digits).
std::optional<double> readDecimal(QStringView text)
{
    // The text is ASCII digits and at most one point, so a Latin-1 copy is exact.
    QVarLengthArray<char, 32> buf(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) buf[i] = char(text[i].unicode());
    double v = 0;
    const auto [end, err] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
    if (err != std::errc() || end != buf.data() + buf.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

char16_t asciiLower(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
}

// One macro word: p, c, f or "fiber" (ASCII case ignored), optional white
// space, a number with an optional decimal part, optional white space and an
// optional "g", nothing else. Scanned by hand: it is tried on every word of
// most item lines, and the match is deterministic (no shorter digit run can
// leave a valid rest), so no regex is needed.
struct MacroPart {
    char letter;  // 'p', 'c', 'f', or 'x' for fiber
    std::optional<double> value;  // none when the number has no finite value
};

std::optional<MacroPart> macroPart(QStringView w)
{
    const auto rest = [w](qsizetype i, char letter) -> std::optional<MacroPart> {
        while (i < w.size() && isJsSpace(w[i])) ++i;
        const qsizetype from = i;
        while (i < w.size() && isAsciiDigit(w[i])) ++i;
        if (i == from) return std::nullopt;
        if (i + 1 < w.size() && w[i] == u'.' && isAsciiDigit(w[i + 1])) {
            i += 2;
            while (i < w.size() && isAsciiDigit(w[i])) ++i;
        }
        const qsizetype to = i;
        while (i < w.size() && isJsSpace(w[i])) ++i;
        if (i < w.size() && asciiLower(w[i]) == u'g') ++i;
        if (i != w.size()) return std::nullopt;
        return MacroPart{letter, readDecimal(w.mid(from, to - from))};
    };
    if (w.isEmpty()) return std::nullopt;
    const char16_t first = asciiLower(w[0]);
    if (first == u'p' || first == u'c' || first == u'f')
        if (auto m = rest(1, char(first))) return m;
    if (w.size() >= 5 && w.left(5).compare(QLatin1String("fiber"), Qt::CaseInsensitive) == 0 &&
        std::all_of(w.begin(), w.begin() + 5, [](QChar c) { return c.unicode() < 0x80; }))
        return rest(5, 'x');
    return std::nullopt;
}

// A trailing calorie count: white space, digits, white space and "kcal" (ASCII
// case ignored) at the very end, as the leftmost match of that pattern would
// take it: the whole digit run and the white space before it.
struct KcalTail {
    qsizetype start;   // where the match begins (the white space before the digits)
    qsizetype digits;  // where the digits begin
    QStringView count;
};

std::optional<KcalTail> kcalTail(const QString& s)
{
    if (s.size() < 5 || s.right(4).compare(QLatin1String("kcal"), Qt::CaseInsensitive) != 0) return std::nullopt;
    // Case-insensitive comparison folds more than ASCII (the Kelvin sign); the pattern does not.
    for (qsizetype k = s.size() - 4; k < s.size(); ++k)
        if (s[k].unicode() >= 0x80) return std::nullopt;
    qsizetype i = s.size() - 4;
    while (i > 0 && isJsSpace(s[i - 1])) --i;
    const qsizetype to = i;
    while (i > 0 && isAsciiDigit(s[i - 1])) --i;
    if (i == to) return std::nullopt;
    const qsizetype digits = i;
    while (i > 0 && isJsSpace(s[i - 1])) --i;
    return KcalTail{i, digits, QStringView(s).mid(digits, to - digits)};
}

// The text without white space (JavaScript's \\s), as replacing \\s+ by "" would.
QString removeSpaces(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s)
        if (!isJsSpace(c)) out += c;
    return out;
}

bool startsWithNumber(const QString& s)
{
    if (s.isEmpty()) return false;
    const char16_t c = s[0].unicode();
    return (c >= u'0' && c <= u'9') || c == u'½' || c == u'¼' || c == u'¾' || c == u'⅓' || c == u'⅔';
}

// Splits on runs of separator characters as JavaScript's split(/[...]+/)
// does: a separator at either end leaves an empty part.
QStringList splitRuns(const QString& s, bool (*isSeparator)(QChar))
{
    QStringList out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < s.size();) {
        if (!isSeparator(s[i])) {
            ++i;
            continue;
        }
        out.append(s.mid(from, i - from));
        while (i < s.size() && isSeparator(s[i])) ++i;
        from = i;
    }
    out.append(s.mid(from));
    return out;
}

// The macro-group part separator [\\s,，/].
bool isMacroSeparator(QChar c)
{
    return isJsSpace(c) || c == u',' || c == u'，' || c == u'/';
}

// A macro part begins with p, c or f in either case.
bool mayBeMacroPart(QStringView word)
{
    if (word.isEmpty()) return false;
    const char16_t c = word[0].unicode() | 0x20;
    return c == u'p' || c == u'c' || c == u'f';
}

// The last word after white space.
QStringView lastWord(const QString& s)
{
    qsizetype i = s.size();
    while (i > 0 && !isJsSpace(s[i - 1])) --i;
    return QStringView(s).mid(i);
}

struct MealHead {
    QString rest;
    MealKey key;
    QString label;
};

// The heading pattern needs a colon at index 1 to 12 with no comma before it;
// most lines have none, and the check is much cheaper than a match.
bool mayBeHeading(const QString& line)
{
    const qsizetype n = std::min<qsizetype>(line.size(), 13);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line[i];
        if (c == u',' || c == u'，') return false;
        if (c == u':' || c == u'：') return i >= 1;
    }
    return false;
}

std::optional<MealHead> mealHead(const QString& line)
{
    const QRegularExpressionMatch m = mayBeHeading(line) ? headingRe().match(line) : QRegularExpressionMatch();
    const QString candidate = m.hasMatch() ? jsTrim(m.captured(1)) : line;
    const std::optional<MealKey> key = mealKeyOf(candidate);
    if (!key) return std::nullopt;
    return MealHead{m.hasMatch() ? m.captured(2) : QString(), *key, candidate};
}

// Macros from matched macro parts; a later letter replaces an earlier one.
std::optional<Macros> macrosOf(const QVarLengthArray<MacroPart, 8>& parts)
{
    std::optional<double> p, c, f, fiber;
    for (const MacroPart& m : parts) {
        if (!m.value) return std::nullopt;
        switch (m.letter) {
        case 'p': p = m.value; break;
        case 'c': c = m.value; break;
        case 'f': f = m.value; break;
        default: fiber = m.value; break;
        }
    }
    if (!p || !c || !f) return std::nullopt;
    return Macros(*p, *c, *f, fiber);
}

std::optional<Macros> readMacros(const QString& text)
{
    // Empty parts from a separator at either end stay and fail the part test.
    QVarLengthArray<MacroPart, 8> parts;
    for (const QString& part : splitRuns(jsTrim(text), isMacroSeparator)) {
        const std::optional<MacroPart> m = macroPart(part);
        if (!m) return std::nullopt;
        parts.append(*m);
    }
    return macrosOf(parts);
}

QList<FoodItem> readItems(const QString& text)
{
    QList<FoodItem> items;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isItemSeparator(text[i])) continue;
        const QString t = jsTrim(text.mid(from, i - from));
        if (!t.isEmpty()) items.append(parseItem(t));
        from = i + 1;
    }
    return items;
}

qint64 addSaturating(qint64 a, qint64 b)
{
    qint64 r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// A line that would read as a heading would turn the item into a meal. An
// empty part between commas is dropped on reading, so a comma keeps the line
// an item line without adding an item: after the text when no colon could
// make a heading of what comes before it, else in front.
QString itemLine(const FoodItem& item)
{
    const QString line = itemText(item);
    if (!isMealLine(line)) return line;
    if (line.contains(u':') || line.contains(u'：')) return QStringLiteral(", ") + line;
    return line + u',';
}

} // namespace

QString toString(MealKey key)
{
    static const char* const names[] = {"breakfast", "lunch", "dinner", "snack", "other"};
    return QStringLiteral("MealKey.") + QLatin1String(names[static_cast<int>(key)]);
}

Macros Macros::operator+(const Macros& o) const
{
    return Macros(protein + o.protein, carbs + o.carbs, fat + o.fat, fiber.value_or(0) + o.fiber.value_or(0));
}

Macros Macros::scale(double factor) const
{
    return Macros(protein * factor, carbs * factor, fat * factor,
                  fiber ? std::optional<double>(*fiber * factor) : std::nullopt);
}

size_t qHash(const Macros& m, size_t seed) noexcept
{
    return qHashMulti(seed, m.protein, m.carbs, m.fat, m.fiber.has_value(), m.fiber.value_or(0));
}

FoodItem FoodItem::withKcal(std::optional<qint64> k) const
{
    FoodItem copy = *this;
    if (k && *k < 0) k.reset();
    copy.kcal = k;
    if (!k)
        copy.macros.reset();
    else if (macros && kcal && *kcal != 0)
        copy.macros = macros->scale(double(*k) / double(*kcal));
    return copy;
}

std::optional<MealKey> mealKeyOf(const QString& word)
{
    const auto& words = mealWords();
    const QString trimmed = jsTrim(word);
    // Lower-casing never shortens a text, so a longer one cannot be a meal word.
    static const qsizetype longest = [&words] {
        qsizetype n = 0;
        for (auto it = words.cbegin(); it != words.cend(); ++it) n = std::max(n, it.key().size());
        return n;
    }();
    if (trimmed.size() > longest) return std::nullopt;
    const auto it = words.constFind(trimmed.toLower());
    if (it == words.constEnd()) return std::nullopt;
    return *it;
}

QString oneWordAmount(const QString& amount)
{
    QString s = amount;
    // A mixed fraction has white space inside; without any there is nothing to do.
    if (!std::any_of(s.cbegin(), s.cend(), isJsSpace)) return s;
    const QRegularExpressionMatch m = mixedRe().match(jsSubject(s));
    if (m.hasMatch()) {
        const auto w = readInt(m.capturedView(1));
        const auto n = readInt(m.capturedView(2));
        const auto d = readInt(m.capturedView(3));
        // No value to write: the caller keeps the text as it stands.
        if (!w || !n || !d || *d == 0) return QString();
        // std::round takes halves away from zero.
        const double v = std::round((double(*w) + double(*n) / double(*d)) * 100) / 100;
        QString num = QString::number(v, 'f', QLocale::FloatingPointShortest);
        num.remove(trailingPointZeroRe());
        s = num + s.mid(m.capturedEnd(0));
    }
    return removeSpaces(s);
}

FoodItem parseItem(const QString& input)
{
    QString text = jsTrim(jsSubject(input));

    std::optional<Macros> macros;
    // Each pattern below is anchored at an end of the text; a cheap look at
    // that end skips the match when it cannot succeed.
    const bool closes = text.endsWith(u')') || text.endsWith(u'）');
    const QRegularExpressionMatch group = closes ? macroGroupRe().match(text) : QRegularExpressionMatch();
    if (group.hasMatch()) {
        // A bracket group that is not macros keeps the whole text, and no
        // second form is tried.
        macros = readMacros(group.captured(1));
        if (macros) text = jsTrim(text.left(group.capturedStart(0)));
    } else if (mayBeMacroPart(lastWord(text))) {
        // The words of the run hold no separator of a macro group, so joining
        // and splitting them again would give the same parts: read them as matched.
        const QStringList words = splitRuns(text, isJsSpace);
        QVarLengthArray<MacroPart, 8> run;
        qsizetype k = words.size();
        for (; k > 0; --k) {
            const std::optional<MacroPart> m = macroPart(words[k - 1]);
            if (!m) break;
            run.append(*m);
        }
        std::reverse(run.begin(), run.end());
        if (!run.isEmpty()) {
            macros = macrosOf(run);
            if (macros) text = words.mid(0, k).join(u' ');
        }
    }

    std::optional<qint64> kcal;
    if (const std::optional<KcalTail> km = kcalTail(text)) {
        const qsizetype digits = km->digits;
        // A minus sign in front is not read as a positive count, and a count
        // beyond any meal is not a count: both stay in the name.
        const bool negative = digits > 0 && text[digits - 1] == u'-' && (digits == 1 || isJsSpace(text[digits - 2]));
        const std::optional<qint64> v = negative ? std::nullopt : readInt(km->count);
        if (v && *v <= kMaxItemKcal) {
            kcal = v;
            text = jsTrim(text.left(km->start));
        }
    }

    QString amount;
    QString name = text;
    const QRegularExpressionMatch q = startsWithNumber(text) ? qtyRe().match(text) : QRegularExpressionMatch();
    if (q.hasMatch()) {
        const QString a = oneWordAmount(q.captured(1));
        if (!a.isEmpty()) {
            amount = a;
            name = jsTrim(q.captured(2));
        }
    }
    return FoodItem(amount, name, kcal, macros);
}

FoodDay parsedFood(const QString& text)
{
    thread_local TextMemo<FoodDay> memo(2048);
    return memo.get(text, [](const QString& t) { return parseFood(t); });
}

FoodDay parseFood(const QString& input)
{
    const QString text = jsSubject(input);
    FoodDay day;
    std::optional<Meal> open;
    qsizetype last = -1;
    qsizetype i = -1;
    for (QStringView raw : QStringView(text).split(u'\n')) {
        ++i;
        const QString line = jsTrim(raw.toString());
        if (line.isEmpty()) continue;
        if (const std::optional<MealHead> head = mealHead(line)) {
            if (open) {
                open->end = last;
                day.meals.append(std::move(*open));
            }
            open = Meal{head->key, head->label, readItems(head->rest), i, i};
        } else if (!open) {
            open = Meal{MealKey::other, QStringLiteral("Food"), readItems(line), i, i};
        } else {
            open->items.append(readItems(line));
        }
        last = i;
    }
    if (open) {
        open->end = last;
        day.meals.append(std::move(*open));
    }

    day.isEmpty = day.meals.isEmpty();
    for (const Meal& meal : day.meals) {
        for (const FoodItem& item : meal.items) {
            if (item.kcal)
                day.kcal = addSaturating(day.kcal, *item.kcal);
            else
                ++day.withoutKcal;
            if (item.macros)
                day.macros = day.macros + *item.macros;
            else
                ++day.withoutMacros;
        }
    }
    return day;
}

QString gramText(double x)
{
    if (x >= 10 || x == std::trunc(x)) {
        // + 0.0 turns -0 into 0.
        return QString::number(std::round(x) + 0.0, 'f', 0);
    }
    // printf rounds exact binary ties to even; a tie at one decimal is an odd
    // multiple of 0.25, which goes away from zero here.
    const double quarters = x * 4;
    if (quarters == std::trunc(quarters) && std::fmod(quarters, 2) != 0)
        return QString::number(std::round(x * 10) / 10, 'f', 1);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", x);
    return QString::fromLatin1(buf);
}

QString macroText(const Macros& m)
{
    QString s = u'P' + gramText(m.protein) + QStringLiteral(" C") + gramText(m.carbs) + QStringLiteral(" F") +
                gramText(m.fat);
    if (m.fiber) s += QStringLiteral(" fiber") + gramText(*m.fiber);
    return s;
}

QString itemText(const FoodItem& item)
{
    QStringList parts;
    if (!item.amount.isEmpty()) parts << item.amount;
    if (!item.name.isEmpty()) parts << item.name;
    if (item.kcal) parts << QString::number(*item.kcal) + QStringLiteral("kcal");
    if (item.macros) {
        // With no kcal between them, a name that ends in macro words would
        // run into the macros on reading; brackets keep the two apart.
        const QString before = parts.join(u' ');
        const bool merge = !item.kcal && !before.isEmpty() && macroPart(lastWord(before)).has_value();
        const QString m = macroText(*item.macros);
        parts << (merge ? u'(' + m + u')' : m);
    }
    return parts.join(u' ');
}

QStringList mealLines(const Meal& meal, const QList<FoodItem>& items)
{
    QStringList lines;
    if (meal.key != MealKey::other) lines << meal.label;
    for (const FoodItem& item : items) lines << itemLine(item);
    return lines;
}

QString foodText(const QString& text)
{
    QStringList lines;
    for (const Meal& meal : parseFood(text).meals) lines << mealLines(meal, meal.items);
    return lines.join(u'\n');
}

QString mealLabel(std::optional<MealKey> key)
{
    if (!key) return QStringLiteral("Food");
    switch (*key) {
    case MealKey::breakfast: return QStringLiteral("Breakfast");
    case MealKey::lunch: return QStringLiteral("Lunch");
    case MealKey::dinner: return QStringLiteral("Dinner");
    case MealKey::snack: return QStringLiteral("Snack");
    case MealKey::other: break;
    }
    return QStringLiteral("Food");
}

MealKey mealAt(const QDateTime& time)
{
    const int h = time.toLocalTime().time().hour();
    if (h < 10) return MealKey::breakfast;
    if (h < 15) return MealKey::lunch;
    if (h > 20) return MealKey::snack;
    return MealKey::dinner;
}

Macros mealMacros(const Meal& meal)
{
    Macros sum(0, 0, 0, 0.0);
    for (const FoodItem& item : meal.items)
        if (item.macros) sum = sum + *item.macros;
    return sum;
}

QString replaceMeal(const QString& text, const Meal& meal, const std::optional<QList<FoodItem>>& items)
{
    QStringList lines = text.split(u'\n');
    // A meal from another text is a caller's error; keep the range inside the
    // lines rather than read past them.
    const qsizetype start = std::clamp<qsizetype>(meal.start, 0, lines.size());
    const qsizetype end = std::clamp<qsizetype>(meal.end, start - 1, lines.size() - 1);
    const QStringList repl = items ? mealLines(meal, *items) : QStringList();
    QStringList out = lines.mid(0, start);
    out << repl << lines.mid(end + 1);
    return out.join(u'\n');
}

QString mergeFood(const QString& input, const QStringList& texts)
{
    QString text = jsTrim(input);
    for (const QString& t : texts) {
        for (const Meal& m : parseFood(t).meals) {
            const FoodDay current = parseFood(text);
            const Meal* target = nullptr;
            if (m.key != MealKey::other) {
                for (const Meal& c : current.meals)
                    if (c.key == m.key) {
                        target = &c;
                        break;
                    }
            } else if (!current.meals.isEmpty() && current.meals.first().key == MealKey::other) {
                target = &current.meals.first();
            }
            if (target) {
                text = replaceMeal(text, *target, target->items + m.items);
                continue;
            }
            QStringList parts;
            if (m.key == MealKey::other)
                parts << mealLines(m, m.items) << text;
            else
                parts << text << mealLines(m, m.items);
            parts.removeAll(QString());
            text = parts.join(u'\n');
        }
    }
    return text;
}

bool isMealLine(const QString& line)
{
    return mealHead(jsTrim(jsSubject(line))).has_value();
}

bool isKcalWord(const QString& word)
{
    return kcalWordRe().match(jsSubject(word)).hasMatch();
}

bool isMacroWord(const QString& word)
{
    QString w = jsSubject(word);
    return macroPart(w.remove(macroWordStripRe())).has_value();
}

} // namespace kirro
