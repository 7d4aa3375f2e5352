#include "food/food_estimate.h"

#include "base/js_regex.h"

#include <QRegularExpression>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <limits>

namespace kirro {

namespace {

// Food words in the 15 languages: case-insensitive over all of Unicode, with
// a word boundary of our own, since \b only knows ASCII and these words are
// Latin with accents, Cyrillic and Hangul too. Chinese and Japanese
// characters are never word characters.
QRegularExpression ri(const QString& pattern)
{
    static const QString w = QStringLiteral(
        R"re([0-9A-Za-z\u00c0-\u024f\u0300-\u036f\u0400-\u04ff\uac00-\ud7af\u2019'])re");
    static const QString boundary =
        QStringLiteral("(?:(?<!") + w + QStringLiteral(")(?=") + w + QStringLiteral(")|(?<=") + w +
        QStringLiteral(")(?!") + w + QStringLiteral("))");
    QString p = pattern;
    p.replace(QStringLiteral("\\b"), boundary);
    return jsRegex(p, JsIgnoreCase);
}

struct Food {
    QString words;  // the pattern text given to ri()
    QRegularExpression pattern;
    std::optional<qint64> perUnit;
    std::optional<double> perGram;
    std::optional<double> perMl;
    std::optional<qint64> perBowl;
    std::optional<qint64> perSlice;
    double protein;  // shares of the kcal
    double carbs;
    double fat;
    double fiberPer100;  // grams per 100 kcal
};

constexpr std::nullopt_t no = std::nullopt;

// The order decides which matched row comes first.
const QList<Food>& foods()
{
    static const QList<Food> table = [] {
        const auto f = [](const char16_t* words, std::optional<qint64> unit, std::optional<double> gram,
                          std::optional<double> ml, std::optional<qint64> bowl, std::optional<qint64> slice, double p,
                          double c, double fat, double fiber) {
            const QString w = QString::fromUtf16(words);
            return Food{w, ri(w), unit, gram, ml, bowl, slice, p, c, fat, fiber};
        };
        return QList<Food>{
            f(uR"re(pizza|披萨|比萨|披薩|пицц|піц|ピザ|피자)re", no, no, no, no, 285, 0.17, 0.45, 0.38, 1.2),
            f(uR"re(banan|banaan|банан|香蕉|バナナ|바나나)re", 105, 0.89, no, no, no, 0.04, 0.93, 0.03, 2.9),
            f(uR"re(orange|橙|柳丁|apfelsine|naranja|arancia|arance|sinaasappel|pomarańcz|laranja|apelsin|appelsin|апельсин|オレンジ|오렌지)re",
              62, no, no, no, no, 0.08, 0.9, 0.02, 4.6),
            f(uR"re(apple|苹果|蘋果|apfel|äpfel|manzana|pomme(?! de terre)|\bmel[ae]\b|appel|jabłk|maçã|äpple|яблок|яблук|りんご|リンゴ|林檎|사과)re",
              95, 0.52, no, no, no, 0.02, 0.95, 0.03, 4.6),
            f(uR"re(egg|鸡蛋|雞蛋|蛋|\b(ei|eier|eieren|ovos?)\b|huevo|œuf|oeuf|uov[oa]|jaj|ägg|яйц|яиц|яєц|卵|たまご|玉子|계란|달걀)re",
              72, no, no, no, no, 0.35, 0.02, 0.63, 0),
            f(uR"re(latte|拿铁|拿鐵|ラテ|라떼)re", 190, no, 0.55, no, no, 0.22, 0.35, 0.43, 0),
            f(uR"re(coffee|咖啡|americano|美式|kaffee?|café|cafe|caffè|caffe|koffie|kaw[aęy]|кофе|кав[аиуі]|コーヒー|커피)re",
              5, no, no, no, no, 0.3, 0.7, 0, 0),
            f(uR"re(milk|牛奶|milch|leche|\blait\b|melk|mlek|leite|mjölk|молок|牛乳|ミルク|우유)re", 160, no, 0.64, no,
              no, 0.21, 0.3, 0.49, 0),
            f(uR"re(yogh?urt|酸奶|優格|joghurt|jogurt|yogur|yaourt|iogurte|йогурт|ヨーグルト|요거트|요구르트)re", 150, 0.6,
              no, no, no, 0.25, 0.45, 0.3, 0),
            f(uR"re(protein|蛋白粉|shake|proteína|protéine|proteina|białk|протеин|протеїн|プロテイン|프로틴|단백질)re", 120,
              no, no, no, no, 0.75, 0.15, 0.1, 0),
            f(uR"re(面(?!包)|麵(?!包)|麺|noodle|ramen|nudel|fideos|nouilles|spaghetti|pasta|noedels|makaron|macarrão|nudlar|лапш|макарон|паста|ラーメン|うどん|蕎麦|국수|라면)re",
              450, no, no, 450, no, 0.14, 0.7, 0.16, 1.0),
            f(uR"re(chicken breast|鸡胸|雞胸|hähnchenbrust|pechuga|blanc de poulet|petto di pollo|kipfilet|pierś z kurczaka|peito de frango|kycklingbröst|грудк|鶏むね|鶏胸|むね肉|닭가슴살)re",
              250, 1.65, no, no, no, 0.8, 0, 0.2, 0),
            f(uR"re(chicken|鸡(?!蛋)|雞(?!蛋)|hähnchen|huhn|hühn|pollo|poulet|\bkip\b|kurczak|frango|kyckling|куриц|курин|курочк|курк|куряч|鶏|チキン|닭)re",
              300, 2.1, no, no, no, 0.55, 0, 0.45, 0),
            f(uR"re(beef|牛肉|\brind|ternera|bœuf|boeuf|manzo|rundvlees|wołow|\bcarne\b|nötkött|говядин|яловичин|ビーフ|소고기|쇠고기)re",
              350, 2.5, no, no, no, 0.4, 0, 0.6, 0),
            f(uR"re(pork|猪肉|豬肉|schwein|cerdo|\bporc(?!i)|maiale|varken|wieprz|schab|porco|fläsk|свинин|豚|ポーク|돼지)re",
              350, 2.4, no, no, no, 0.35, 0, 0.65, 0),
            f(uR"re(salmon|三文鱼|鮭|lachs|salmón|saumon|salmone|zalm|łoso|salmão|\blax\b|лосос|сёмг|семг|サーモン|연어)re",
              300, 2.1, no, no, no, 0.45, 0, 0.55, 0),
            f(uR"re(fish|鱼|魚|fisch|pescado|poisson|pesce|\bvis\b|\bryb|peixe|fisk|\bрыб|\bриб|생선)re", 200, 1.3, no, no,
              no, 0.7, 0, 0.3, 0),
            f(uR"re(tofu|豆腐|тофу|두부)re", 120, 0.8, no, no, no, 0.4, 0.1, 0.5, 1.0),
            f(uR"re(rice|米饭|饭|飯|reis|arroz|\briz\b|riso|rijst|ryż|\bris\b|\bрис|ご飯|ごはん|ライス|白米|밥)re", 260, 1.3,
              no, 260, no, 0.08, 0.9, 0.02, 0.3),
            f(uR"re(oat|燕麦|燕麥|hafer|avena|avoine|havermout|owsian|aveia|havre|овсян|вівсян|オートミール|오트밀|귀리)re",
              150, no, no, 150, no, 0.14, 0.7, 0.16, 2.7),
            f(uR"re(bread|toast|面包|麵包|吐司|brot|brötchen|\bpan\b(?![\s-]*(?:fried|fry|roast|sear))|\bpane\b|\bpain\b|brood(?!je)|chleb|pão|bröd|хлеб|хліб|тост|パン|トースト|빵|토스트)re",
              80, no, no, no, 80, 0.13, 0.73, 0.14, 2.5),
            f(uR"re(burger|汉堡|漢堡|hamburguesa|бургер|バーガー|버거)re", 550, no, no, no, no, 0.22, 0.38, 0.4, 0.5),
            f(uR"re(sandwich|三明治|bocadillo|sándwich|panin[io]|broodje|kanapk|sanduíche|smörgås|macka|бутерброд|сэндвич|сендвіч|サンド|샌드위치)re",
              400, no, no, no, no, 0.2, 0.45, 0.35, 1.0),
            f(uR"re(dumpling|饺子|餃子|gyoza|ギョーザ|pierog|пельмен|вареник|만두)re", 45, no, no, no, no, 0.17, 0.5, 0.33,
              0.6),
            f(uR"re(avocado|牛油果|酪梨|aguacate|avocat|abacate|авокадо|アボカド|아보카도)re", 240, no, no, no, no, 0.04,
              0.19, 0.77, 4.2),
            f(uR"re(salad|沙拉|salat|ensalada|salade|insalat|sallad|sałat|salada|салат|サラダ|샐러드)re", 80, no, no, 80, no,
              0.15, 0.55, 0.3, 8.0),
            f(uR"re(sesam|sésam|芝麻酱|麻酱|麻醬|sezam|gergelim|кунжут|ごま|胡麻|참깨)re", 90, no, no, no, no, 0.1, 0.15,
              0.75, 2.0),
            f(uR"re(dressing|sauce|酱|醬|soße|sosse|salsa|sugo|\bsaus\b|\bsos\b|molho|sås|соус|ソース|ドレッシング|소스|드레싱)re",
              60, no, no, no, no, 0.02, 0.2, 0.78, 0),
            f(uR"re(nuts?|坚果|堅果|almond|nüsse|nuss|mandel|nuez|nueces|almendra|\bnoix\b|amande|\bnoci\b|mandorl|noten|walnoot|orzech|migdał|nozes|amêndoa|nötter|mandlar|орех|горіх|миндал|мигдал|ナッツ|アーモンド|견과|아몬드)re",
              170, 6, no, no, no, 0.14, 0.14, 0.72, 1.3),
            f(uR"re(chocolate|巧克力|schokolade|chocolat|cioccolat|chocola|czekolad|choklad|шоколад|チョコ|초콜릿|초코)re",
              210, 5.4, no, no, no, 0.05, 0.45, 0.5, 1.3),
            f(uR"re(beer|啤酒|bier|cerveza|bière|birra|piw[oa]|cerveja|\böl\b|пиво|пива|ビール|맥주)re", 150, no, 0.43, no,
              no, 0.03, 0.35, 0, 0),
            f(uR"re(cola|coke|可乐|可樂|кола|コーラ|콜라)re", 140, no, 0.42, no, no, 0, 1.0, 0, 0),
            f(uR"re(juice|果汁|saft|zumo|jugo|\bjus\b|succo|\bsap\b|\bsok\b|suco|\bсок|\bсік|ジュース|주스|쥬스)re", 110, no,
              0.45, no, no, 0.02, 0.96, 0.02, 0.2),
            f(uR"re(creatin|kreatin|créatine|креатин|肌酸|クレアチン|크레아틴|water|wasser|agua|\beau\b|acqua|wod[ayę]|água|vatten|\bвод[аыуи]|水|\b물\b|\btea\b|\btee\b|\bté\b|\bthé\b|\btè\b|\bthee\b|herbat|chá|\bte\b|\bчай|茶|\b차\b)re",
              0, no, no, no, no, 0, 0, 0, 0),
        };
    }();
    return table;
}

constexpr qsizetype kSesame = 26;
constexpr qsizetype kSauce = 27;

// A conjunction in the name: every matched food counts, not just the first.
const QRegularExpression& withRe()
{
    static const QRegularExpression re = ri(QString::fromUtf16(
        uR"re(\b(with|and|mit|und|con|y|avec|et|e|met|en|z|i|com|med|och|с|и|з|і|та)\b|&|配|加|和|拌|と)re"));
    return re;
}

// The pizza words are the words of the first row, which no rule drops: a
// name is a pizza exactly when the first matched row is that row.
bool isPizza(const QList<const Food*>& rows)
{
    return !rows.isEmpty() && rows.first() == &foods().first();
}

// The unit words, compared whole (the unit is already lower-cased).
bool isUnit(const QString& unit, std::initializer_list<const char16_t*> words)
{
    return std::any_of(words.begin(), words.end(), [&unit](const char16_t* w) { return unit == QStringView(w); });
}

// Digit runs are read as reals: a run too long for a double gives infinity,
// which every caller treats as no value. The text is ASCII digits with at
// most one point, so a Latin-1 copy is exact.
double digitsValue(QStringView digits)
{
    if (digits.isEmpty()) return 0;
    QVarLengthArray<char, 32> buf(digits.size());
    for (qsizetype i = 0; i < digits.size(); ++i) buf[i] = char(digits[i].unicode());
    double v = 0;
    const auto [end, err] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
    if (err == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
    return v;
}

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isVulgar(QChar c)
{
    return c == u'½' || c == u'¼' || c == u'¾' || c == u'⅓' || c == u'⅔';
}

double vulgarValue(QChar c)
{
    switch (c.unicode()) {
    case u'½': return 0.5;
    case u'¼': return 0.25;
    case u'¾': return 0.75;
    case u'⅓': return 1.0 / 3;
    default: return 2.0 / 3;  // ⅔
    }
}

bool isLineTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029';
}

// The amount as written; its value may be infinite or NaN (a zero
// denominator, hundreds of digits).
//
// The number is one of, tried in this order: a mixed fraction "1 1/2", digits
// and a vulgar fraction "1½" or "½", a fraction "3/4", digits with an optional
// decimal part; then white space and the rest as the unit. Every form is
// scanned greedily: a shorter choice would leave a digit, a point or a
// fraction sign at the start of the rest, and the rest only fails on a line
// terminator, which a shorter choice keeps too. It runs for every item, so it
// is scanned by hand rather than matched.
std::optional<Amount> readAmount(const QString& text)
{
    const QString t = jsTrim(jsSubject(text));
    const auto digitsFrom = [&t](qsizetype i) {
        while (i < t.size() && isDigit(t[i])) ++i;
        return i;
    };
    const auto span = [&t](qsizetype from, qsizetype to) { return QStringView(t).mid(from, to - from); };

    const qsizetype d1 = digitsFrom(0);
    std::optional<qsizetype> end;
    double v = 0;
    if (d1 > 0) {
        qsizetype s = d1;
        while (s < t.size() && isJsSpace(t[s])) ++s;
        const qsizetype d2 = s > d1 ? digitsFrom(s) : s;
        if (d2 > s && d2 < t.size() && t[d2] == u'/') {
            const qsizetype d3 = digitsFrom(d2 + 1);
            if (d3 > d2 + 1) {
                end = d3;
                v = digitsValue(span(0, d1)) + digitsValue(span(s, d2)) / digitsValue(span(d2 + 1, d3));
            }
        }
    }
    if (!end && d1 < t.size() && isVulgar(t[d1])) {
        end = d1 + 1;
        v = digitsValue(span(0, d1)) + vulgarValue(t[d1]);
    }
    if (!end && d1 > 0 && d1 < t.size() && t[d1] == u'/') {
        const qsizetype d3 = digitsFrom(d1 + 1);
        if (d3 > d1 + 1) {
            end = d3;
            v = digitsValue(span(0, d1)) / digitsValue(span(d1 + 1, d3));
        }
    }
    if (!end && d1 > 0) {
        qsizetype e = d1;
        if (e + 1 < t.size() && t[e] == u'.' && isDigit(t[e + 1])) e = digitsFrom(e + 1);
        end = e;
        v = digitsValue(span(0, e));
    }
    if (!end) return std::nullopt;
    qsizetype rest = *end;
    while (rest < t.size() && isJsSpace(t[rest])) ++rest;
    if (std::any_of(t.cbegin() + rest, t.cend(), isLineTerminator)) return std::nullopt;
    return Amount{v, jsTrim(t.mid(rest))};
}

// ⌊x / 5 + 0.5⌋ × 5, at least 0; none when x has no finite value or the
// result does not fit a 64-bit integer.
std::optional<qint64> round5(double x)
{
    if (!std::isfinite(x)) return std::nullopt;
    const double q = std::floor(x / 5 + 0.5);
    if (q <= 0) return 0;
    if (q >= double(std::numeric_limits<qint64>::max() / 5)) return std::nullopt;
    return qint64(q) * 5;
}

// Simple case folding, one code unit for one, so offsets stay.
QString folded(const QString& s)
{
    QString out(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i) out[i] = s[i].toCaseFolded();
    return out;
}

bool isSpecial(QChar c)
{
    return QStringView(u"\\[]()|?*+{}.^$").contains(c);
}

// The top-level alternatives of a pattern text (no classes or groups split).
QList<QStringView> alternatives(QStringView p)
{
    QList<QStringView> out;
    qsizetype depth = 0, from = 0;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == u'\\') {
            ++i;
        } else if (c == u'[') {
            const qsizetype close = p.indexOf(u']', i);
            i = close < 0 ? p.size() : close;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (c == u'|' && depth == 0) {
            out.append(p.mid(from, i - from));
            from = i + 1;
        }
    }
    out.append(p.mid(from));
    return out;
}

// Literal texts one of which every match of the pattern begins with, after
// its zero-width boundaries; false when the pattern is too irregular to tell.
bool leadingTexts(QStringView p, QStringList& out)
{
    for (QStringView alt : alternatives(p)) {
        qsizetype i = 0;
        while (alt.mid(i).startsWith(u"\\b")) i += 2;
        if (i < alt.size() && alt[i] == u'(') {
            const qsizetype close = alt.indexOf(u')', i);
            if (close < 0 || alt[i + 1] == u'?' || alt.mid(i + 1, close - i - 1).contains(u'(')) return false;
            if (close + 1 < alt.size() && QStringView(u"?*{").contains(alt[close + 1])) return false;
            if (!leadingTexts(alt.mid(i + 1, close - i - 1), out)) return false;
            continue;
        }
        qsizetype j = i;
        while (j < alt.size() && !isSpecial(alt[j])) ++j;
        // A letter made optional by a quantifier is not required.
        if (j < alt.size() && QStringView(u"?*{").contains(alt[j])) --j;
        if (j <= i) return false;
        out.append(folded(alt.mid(i, j - i).toString()));
    }
    return true;
}

// Which rows can match a name at all, by the literal text each of their words
// begins with: a row is only matched when one of those texts occurs in the
// folded name. Rows whose words are too irregular to read are always tried.
struct RowIndex {
    struct Lead {
        qsizetype row;
        QString text;
    };
    QHash<char16_t, QList<Lead>> byFirst;
    std::bitset<65536> leads;  // first code units of any lead: most name characters begin none
    QList<bool> always;
};

const RowIndex& rowIndex()
{
    static const RowIndex index = [] {
        RowIndex r;
        const QList<Food>& table = foods();
        for (qsizetype i = 0; i < table.size(); ++i) {
            QStringList leads;
            const bool known = leadingTexts(table[i].words, leads);
            r.always.append(!known);
            if (known)
                for (const QString& t : leads) {
                    r.byFirst[t[0].unicode()].append({i, t});
                    r.leads.set(t[0].unicode());
                }
        }
        return r;
    }();
    return index;
}

// Rows whose words occur in the name, in table order.
QList<qsizetype> matchingRows(const QString& name, bool filtered)
{
    const QList<Food>& table = foods();
    const RowIndex& index = rowIndex();
    QVarLengthArray<bool, 64> candidate(table.size(), !filtered);
    if (filtered) {
        const QString f = folded(name);
        for (qsizetype p = 0; p < f.size(); ++p) {
            if (!index.leads.test(f[p].unicode())) continue;
            const auto it = index.byFirst.constFind(f[p].unicode());
            for (const RowIndex::Lead& lead : *it)
                if (!candidate[lead.row] && lead.text.size() <= f.size() - p &&
                    std::equal(lead.text.cbegin(), lead.text.cend(), f.cbegin() + p))
                    candidate[lead.row] = true;
        }
    }
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < table.size(); ++i)
        if ((candidate[i] || index.always[i]) && table[i].pattern.match(name).hasMatch()) rows.append(i);
    return rows;
}

QList<const Food*> named(const QString& name)
{
    // Callers estimate the kcal and then the macros of one name: keep the last answer.
    thread_local struct {
        QString name;
        QList<const Food*> rows;
        bool valid = false;
    } last;
    if (last.valid && last.name == name) return last.rows;
    const QList<Food>& table = foods();
    QList<const Food*> rows;
    for (const qsizetype i : matchingRows(name, true)) rows.append(&table[i]);
    if (rows.size() > 1 && !withRe().match(name).hasMatch()) rows.resize(1);
    // A sesame sauce counts once.
    const qsizetype sesame = rows.indexOf(&table[kSesame]);
    const qsizetype sauce = rows.indexOf(&table[kSauce]);
    if (sesame >= 0 && sauce > sesame) rows.removeAt(sauce);
    last = {name, rows, true};
    return rows;
}

// Counts: a whole pizza, else one serving of every matched food.
std::optional<qint64> countEstimate(const QList<const Food*>& rows, double n)
{
    if (isPizza(rows)) return round5(2200 * n);
    double sum = 0;
    for (const Food* row : rows) sum += double(row->perUnit.value_or(0));
    return round5(sum * n);
}

} // namespace

QList<qsizetype> foodRowsOf(const QString& name, FoodRowSearch search)
{
    return matchingRows(jsSubject(name), search == FoodRowSearch::filtered);
}

std::optional<Amount> amount(const QString& text)
{
    std::optional<Amount> a = readAmount(text);
    if (a && !std::isfinite(a->value)) return std::nullopt;
    return a;
}

void compileFoodPatterns()
{
    rowIndex();
    withRe();
}

std::optional<qint64> estimate(const QString& amountText, const QString& nameText)
{
    const QString name = jsSubject(nameText);
    const QList<const Food*> rows = named(name);
    if (rows.isEmpty()) return std::nullopt;
    const std::optional<Amount> a = readAmount(amountText);
    const double n = a ? a->value : 1;
    const QString unit = a ? a->unit.toLower() : QString();
    // A zero denominator or a number too long to hold has no value to scale.
    if (!std::isfinite(n)) return std::nullopt;
    const Food& first = *rows.first();

    // A weight or volume on a food known only by the piece has no sound
    // figure: reading "100g oats" as 100 servings would give 15,000 kcal.
    // Such amounts, inches on anything but a pizza, and ounces (which the
    // table has no figure for) give no estimate.
    // Every unit test below needs a unit; most amounts are bare counts.
    if (unit.isEmpty()) return countEstimate(rows, n);
    if (isUnit(unit, {u"kg", u"g", u"克"})) {
        const double g = unit == u"kg" ? n * 1000 : n;
        if (first.perGram) return round5(*first.perGram * g);
        if (first.perMl) return round5(*first.perMl * g);
        return std::nullopt;
    }
    if (isUnit(unit, {u"ml", u"毫升", u"l", u"升"})) {
        const double ml = isUnit(unit, {u"l", u"升"}) ? n * 1000 : n;
        if (first.perMl) return round5(*first.perMl * ml);
        if (first.perGram) return round5(*first.perGram * ml);
        return std::nullopt;
    }
    if (isUnit(unit, {u"inch", u"in", u"\"", u"寸"})) {
        if (isPizza(rows)) return round5((n / 12) * (n / 12) * 2200);
        return std::nullopt;
    }
    if (unit == u"oz") return std::nullopt;
    if (isUnit(unit, {u"片", u"枚", u"切れ", u"장", u"조각", u"slice", u"slices"}) && first.perSlice) return round5(double(*first.perSlice) * n);
    if (isUnit(unit, {u"碗", u"皿", u"그릇", u"공기", u"bowl", u"bowls", u"杯", u"cup", u"cups"}) && first.perBowl) return round5(double(*first.perBowl) * n);

    return countEstimate(rows, n);
}

std::optional<Macros> estimateMacros(const QString& nameText, std::optional<qint64> kcal)
{
    if (!kcal) return std::nullopt;
    const QList<const Food*> rows = named(jsSubject(nameText));
    if (rows.isEmpty()) return std::nullopt;
    double total = 0;
    for (const Food* row : rows) total += double(row->perUnit.value_or(0));
    double p = 0, c = 0, f = 0, fiber = 0;
    for (const Food* row : rows) {
        const double share = total != 0 ? double(row->perUnit.value_or(0)) / total : 1.0 / double(rows.size());
        const double k = double(*kcal) * share;
        p += k * row->protein / 4;
        c += k * row->carbs / 4;
        f += k * row->fat / 9;
        fiber += k * row->fiberPer100 / 100;
    }
    // std::round takes halves away from zero; + 0.0 turns -0 into 0.
    const double fib = std::round(fiber) + 0.0;
    return Macros(std::round(p) + 0.0, std::round(c) + 0.0, std::round(f) + 0.0,
                  fib == 0 ? std::nullopt : std::optional<double>(fib));
}

} // namespace kirro
