/*
 * Reads free-text training notes into a Session of exercises, sets and extents, and edits that
 * text. parseTraining goes line by line: time, rest and kind lines first, the others through
 * rewriteLine and classify, after which readExtent and readSets fill the exercise. The editing
 * functions rely on the line numbers a parse recorded, so these hold just for the text they came
 * from. serialize writes forms the reader takes back, so a change of grammar concerns both sides.
 * Pattern tables are built once, on first use; tokens and names already seen are remembered per
 * thread.
 */
#include "training/training.h"

#include "base/js_regex.h"
#include "base/text_memo.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kirro {

using namespace Qt::Literals::StringLiterals;

namespace {

// Rest words and phrases in every language the grammar reads.
const QSet<QString>& restWords()
{
    // Entries must be lower case, since a line is trimmed and lowered before the lookup, and free
    // of digits, since parseTraining skips the lookup for a line that holds one.
    static const QSet<QString> words = {
        u"rest"_s, u"rest day"_s, u"休息"_s, u"休息日"_s, u"ruhetag"_s, u"pause"_s, u"descanso"_s,
        u"día de descanso"_s, u"dia de descanso"_s, u"repos"_s, u"jour de repos"_s, u"riposo"_s,
        u"giorno di riposo"_s, u"rust"_s, u"rustdag"_s, u"odpoczynek"_s, u"dzień odpoczynku"_s, u"vila"_s,
        u"vilodag"_s, u"отдых"_s, u"день отдыха"_s, u"відпочинок"_s, u"день відпочинку"_s, u"休養"_s,
        u"休養日"_s, u"休み"_s, u"휴식"_s, u"휴식일"_s, u"쉬는 날"_s,
    };
    return words;
}

// The key is the session title a kind line gives. Where a kind is also guessed from exercise
// names, the same spelling stands in patterns().
struct KindWords {
    QString key;
    QStringList words;
};

// Kind words in map order; no word is in two kinds and none is a rest word.
const QList<KindWords>& kindWordMap()
{
    static const QList<KindWords> map = {
        {u"Leg day"_s, {u"leg day"_s, u"beintag"_s, u"día de pierna"_s, u"dia de pierna"_s, u"jambes"_s, u"gambe"_s, u"beendag"_s, u"dzień nóg"_s, u"dia de perna"_s, u"bendag"_s, u"день ног"_s, u"день ніг"_s, u"脚の日"_s, u"하체 데이"_s, u"하체"_s, u"练腿日"_s, u"練腿日"_s, u"练腿"_s, u"練腿"_s}},
        {u"Push day"_s, {u"push day"_s, u"push-tag"_s, u"push tag"_s, u"día de empuje"_s, u"dia de empuje"_s, u"poussée"_s, u"spinta"_s, u"pushdag"_s, u"dzień push"_s, u"dia de empurrar"_s, u"жимовой день"_s, u"жимовий день"_s, u"プッシュの日"_s, u"푸시 데이"_s, u"推日"_s}},
        {u"Pull day"_s, {u"pull day"_s, u"pull-tag"_s, u"pull tag"_s, u"día de tirón"_s, u"dia de tiron"_s, u"tirage"_s, u"trazione"_s, u"pulldag"_s, u"dzień pull"_s, u"dia de puxar"_s, u"тяговый день"_s, u"тяговий день"_s, u"プルの日"_s, u"풀 데이"_s, u"拉日"_s}},
        {u"Upper body"_s, {u"upper body"_s, u"oberkörper"_s, u"tren superior"_s, u"haut du corps"_s, u"parte superiore"_s, u"bovenlichaam"_s, u"góra ciała"_s, u"membros superiores"_s, u"överkropp"_s, u"верх тела"_s, u"верх тіла"_s, u"上半身"_s, u"상체"_s, u"上肢"_s}},
        {u"Full body"_s, {u"full body"_s, u"ganzkörper"_s, u"cuerpo completo"_s, u"corps entier"_s, u"total body"_s, u"hele lichaam"_s, u"całe ciało"_s, u"corpo inteiro"_s, u"helkropp"_s, u"всё тело"_s, u"все тело"_s, u"усе тіло"_s, u"全身"_s, u"전신"_s}},
        {u"Core"_s, {u"core"_s, u"rumpf"_s, u"gainage"_s, u"кор"_s, u"体幹"_s, u"코어"_s, u"核心"_s}},
        {u"Cardio"_s, {u"cardio"_s, u"kondition"_s, u"кардио"_s, u"кардіо"_s, u"有酸素"_s, u"유산소"_s, u"有氧"_s}},
        {u"Mobility"_s, {u"mobility"_s, u"movilidad"_s, u"mobilité"_s, u"mobilità"_s, u"mobiliteit"_s, u"mobilność"_s, u"mobilidade"_s, u"rörlighet"_s, u"мобильность"_s, u"мобільність"_s, u"モビリティ"_s, u"모빌리티"_s, u"灵活性"_s, u"活動度"_s}},
    };
    return map;
}

const QHash<QString, QString>& kindByWord()
{
    static const QHash<QString, QString> byWord = [] {
        QHash<QString, QString> h;
        // insert() replaces, so a word listed under two kinds would silently go to the later one.
        for (const KindWords& k : kindWordMap())
            for (const QString& w : k.words) h.insert(w, k.key);
        return h;
    }();
    return byWord;
}

const QStringList& minuteWords()
{
    // Also feeds the patterns for joined and separate units. The bare "m" is missing here and
    // added in patterns() where it may count as minutes.
    static const QStringList words = {u"min"_s, u"mins"_s, u"minuten"_s, u"minutes"_s, u"minutos"_s,
        u"minuti"_s, u"minuter"_s, u"мин"_s, u"минут"_s, u"минуты"_s, u"хв"_s, u"хвилин"_s, u"хвилини"_s,
        u"分钟"_s, u"分鐘"_s, u"分"_s, u"분"_s};
    return words;
}

QString escapeWord(const QString& w)
{
    static const QString meta = u"\\^$.|?*+()[]{}-/"_s;
    QString out;
    for (QChar c : w) {
        if (meta.contains(c)) out += u'\\';
        out += c;
    }
    return out;
}

// An alternation of the words, longest first, so a longer word wins over its prefix.
QString alt(QStringList words)
{
    // The sort is stable, so words of equal length keep their listed order.
    std::stable_sort(words.begin(), words.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (QString& w : words) w = escapeWord(w);
    return words.join(u'|');
}

struct Patterns {
    // duration fits a whole trimmed line; integer and runToken serve the guard in serialize, which
    // checks tokens it has already written.
    QRegularExpression duration, integer, runToken;
    // The token patterns as one alternation, in the order the parser tries
    // them: extents (duration, speed, km, meters, slope), then set tokens (kg,
    // decimal, times, at, int). Each alternative has its own capture groups
    // (see TokenGroup), so one match tells which pattern fits first.
    QRegularExpression token;
    // The rewrites of rewriteLine, which bring loose spellings into the joined form that token
    // expects.
    QRegularExpression bars, slopeWord, speedWord, unitApart, perHour;
    QRegularExpression kinds;
    // Entry k belongs to capture group k + 1 of kinds, so the two must be filled in the same
    // order.
    QStringList kindKeys;
    // First characters, case-folded, of the unit words joined to their number.
    QSet<char16_t> unitStarts;
};

// Capture groups of Patterns::token.
enum TokenGroup {
    // The gaps are the groups of the unit words: minutes take 1 and 2, speed 3 and 4, km 5 and 6,
    // meters 7 and 8. Slope and kg capture the number alone. Adding or removing a group in the
    // token list shifts the numbers after it.
    GMinutes = 1,
    GSpeed = 3,
    GKm = 5,
    GMeters = 7,
    GSlope = 9,
    GKg = 10,
    GDecimal = 11,
    GTimesReps = 12,
    GTimesCount = 13,
    GAtReps = 14,
    GAtKg = 15,
    GInt = 16,
};

const Patterns& patterns()
{
    static const Patterns p = [] {
        Patterns r;
        const unsigned ci = JsIgnoreCase;
        const QString minutes = alt(minuteWords() + QStringList{u"m"_s});
        r.duration = jsRegex(u"^(\\d+)\\s*("_s + minutes + u")$"_s, ci);
        r.integer = jsRegex(u"^\\d+$"_s);
        r.runToken = jsRegex(u"^\\d+x\\d+$"_s);
        // Slope, decimal, at and int hold no letters, so folding case changes nothing for them.
        const QStringList token = {
            u"(\\d+)\\s*("_s + minutes + u")"_s,
            u"(\\d+(?:\\.\\d+)?)(km/h|kmh|kph|公里/小时)"_s,
            u"(\\d+(?:\\.\\d+)?)("_s + alt({u"km"_s, u"公里"_s, u"км"_s}) + u")"_s,
            u"(\\d+)(米|meters?)"_s,
            u"(\\d+(?:\\.\\d+)?)[%％]"_s,
            u"(\\d+(?:\\.\\d+)?)(?:"_s + alt({u"kg"_s, u"кг"_s}) + u")"_s,
            u"(\\d+\\.\\d+)"_s,
            u"(\\d+)[x×*](\\d+)"_s,
            u"(\\d+)@(\\d+(?:\\.\\d+)?)"_s,
            u"(\\d+)"_s,
        };
        // Anchored at both ends, so a token fits as a whole or not at all: "12x3" is a run,
        // "12x3a" is nothing.
        r.token = jsRegex(u"^(?:"_s + token.join(u'|') + u")$"_s, ci);
        // Catches a changed number of groups at the first use; a mere swap of alternatives would
        // pass unnoticed.
        if (r.token.captureCount() != GInt) throw std::logic_error("token groups out of step");
        // Units that may stand apart from their number. "m" is not among them, so within an
        // exercise line "30 min" is joined but "30 m" stays two tokens.
        const QStringList apart =
            minuteWords() + QStringList{u"km"_s, u"公里"_s, u"км"_s, u"kph"_s, u"米"_s, u"meters"_s, u"meter"_s};
        for (const QString& w : apart) r.unitStarts.insert(w[0].toCaseFolded().unicode());
        r.bars = jsRegex(u"[|｜]"_s);
        // Turns "incline 5" into "5%". The lookahead refuses a number that goes on or that belongs
        // to a set, so "incline 20kg" and "incline 12x3" stay as they are; without its digit test
        // the match could back off to part of a number.
        r.slopeWord = jsRegex(
            u"(?:坡度|\\b(?:incline|slope)\\b)\\s*(\\d+(?:\\.\\d+)?)\\s*[%％]?(?![\\d.]|\\s*(?:kg|[x×*@]))"_s, ci);
        r.speedWord = jsRegex(u"(?:时速|速度)\\s*(\\d+(?:\\.\\d+)?)(?![\\d.])"_s);
        // The lookahead keeps a unit from matching the start of a longer word: "30 min" is joined,
        // "30 minimum" is not.
        r.unitApart = jsRegex(u"(\\d)\\s+("_s + alt(apart) + u")(?![a-z])"_s, ci);
        // Closes "10km / h" to "10km/h", which white space would otherwise split into three
        // tokens.
        r.perHour = jsRegex(u"(\\d(?:km|公里))\\s*/\\s*(h|小时)(?![a-z])"_s, ci);
        // Order decides when a name fits several kinds. In the first pattern row(?!er) lets
        // "rower" through to the Cardio entry, which lists it. Upper body, Full body and Mobility
        // have no pattern here; they come from a kind line.
        const std::pair<const char16_t*, const char16_t*> kinds[] = {
            {u"Pull day",
             u"引体|划船|2头|二头|背|引體|划船|pull|row(?!er)|curl|lat|chin-?up|klimmzug|rudern|latzug|bizeps|"
             u"dominada|remo|traction|rowing|trazion|rematore|optrek|roeien|podciąg|wiosł|barra fixa|remada|rodd|"
             u"подтяг|тяга|бицепс|підтяг|біцепс|懸垂|ローイング|ラットプル|カール|턱걸이|로우|컬|랫풀"},
            {u"Push day",
             u"俯卧撑|卧推|3头|三头|肩|伏地挺身|臥推|push|bench|dip|press|bankdrück|liegestütz|trizeps|banca|"
             u"flexion|fondo|développé|pompe|panca|piegament|bankdruk|opdruk|wyciskan|pompk|supino|flexõe|"
             u"bänkpress|armhävning|жим|отжим|брусья|трицепс|віджим|брус|ベンチ|腕立て|ディップス|プレス|벤치|"
             u"푸시업|팔굽혀|딥스|프레스"},
            {u"Leg day",
             u"腿|深蹲|硬拉|squat|leg|lunge|deadlift|kniebeuge|beinpresse|kreuzheben|ausfallschritt|sentadilla|"
             u"zancada|peso muerto|fente|soulevé de terre|accosciat|affond|stacco|przysiad|wykrok|martwy ciąg|"
             u"agachamento|avanço|levantamento terra|knäböj|utfall|marklyft|присед|выпад|станов|присід|випад|"
             u"スクワット|デッドリフト|ランジ|脚|스쿼트|데드리프트|런지|레그"},
            {u"Core",
             u"core|腹|平板|卷腹|plank|crunch|planke|bauch|plancha|abdominal|planche|abdo|addominal|buikspier|"
             u"deska|brzuch|prancha|planka|mage|планк|пресс|прес|腹筋|クランチ|플랭크|복근|크런치"},
            {u"Cardio",
             u"跑|run|bike|骑|swim|游泳|騎|row machine|laufen|joggen|radfahr|fahrrad|schwimm|correr|carrera|bici|"
             u"nadar|natación|course|courir|vélo|natation|corsa|nuoto|hardlop|fiets|zwem|bieg|rower|pływ|corrida|"
             u"bicicleta|natação|löpning|cykl|simning|бег|велос|плаван|біг|ジョギング|ランニング|自転車|水泳|달리기|"
             u"러닝|조깅|자전거|수영"},
        };
        // One pass per name: anchored at the start, each alternative scans the
        // whole name before the next kind is tried, so the first kind in order
        // whose pattern occurs anywhere wins (group k + 1 tells which).
        QStringList alternatives;
        for (const auto& [key, pattern] : kinds) {
            r.kindKeys.append(QString::fromUtf16(key));
            alternatives.append(u"[^]*?("_s + QString::fromUtf16(pattern) + u")"_s);
        }
        r.kinds = jsRegex(u"^(?:"_s + alternatives.join(u'|') + u")"_s, ci);
        return r;
    }();
    return p;
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Digits only, as the patterns capture them; absent when too large for 64 bits.
std::optional<qint64> readInt(QStringView digits)
{
    // Multiplies and adds with overflow checks: 9223372036854775807 is read, one more gives none.
    // An empty view gives none as well.
    qint64 v = 0;
    for (QChar c : digits) {
        if (!isAsciiDigit(c)) return std::nullopt;
        if (__builtin_mul_overflow(v, qint64(10), &v) || __builtin_add_overflow(v, qint64(c.unicode() - u'0'), &v))
            return std::nullopt;
    }
    return digits.isEmpty() ? std::nullopt : std::optional<qint64>(v);
}

// Decimal text with a "." separator; absent when it does not fit a finite double.
std::optional<double> readReal(QStringView text)
{
    if (text.isEmpty() || text.size() > 4096) return std::nullopt;
    std::string ascii;
    ascii.reserve(size_t(text.size()));
    for (QChar c : text) {
        // Signs, exponents and other letters are refused here, so from_chars sees just digits and
        // dots.
        if (!isAsciiDigit(c) && c != u'.') return std::nullopt;
        ascii += char(c.unicode());
    }
    double v = 0;
    const auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v, std::chars_format::fixed);
    // The whole text must be used up: "1.2.3" stops after "1.2" and gives none.
    if (ec != std::errc() || ptr != ascii.data() + ascii.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The match covers the whole string just because the patterns passed in are anchored at both ends;
// re must be such a pattern.
bool fullMatch(const QRegularExpression& re, const QString& s)
{
    return re.match(s).hasMatch();
}

// Minutes of a line that is nothing but a duration, such as "45 min" or "45m". The caller trims
// first. Above kMaxMinutes there is no value, and parseTraining then treats the line like an
// exercise line.
std::optional<qint64> durationOf(const QString& s)
{
    if (s.isEmpty() || !isAsciiDigit(s[0])) return std::nullopt;
    const QRegularExpressionMatch m = patterns().duration.match(s);
    if (!m.hasMatch()) return std::nullopt;
    const std::optional<qint64> v = readInt(m.capturedView(1));
    if (v && *v > kMaxMinutes) return std::nullopt;
    return v;
}

// What a token is, by the first token pattern that fits it.
enum class Tok { Other, Bar, Minutes, Kmh, Km, Meters, Slope, Kg, Decimal, Times, At, Int };

// The views point into the line passed to classify, so that string must outlive the token.
struct Token {
    QStringView text;
    Tok kind = Tok::Other;
    QStringView a, b; // the pattern's groups
};

// Kinds that belong to the list of sets. The first such token on a line ends the exercise's name.
// Extents are left out because they may stand anywhere.
bool isNumberish(Tok k)
{
    return k == Tok::Bar || k == Tok::Kg || k == Tok::Decimal || k == Tok::Times || k == Tok::At || k == Tok::Int;
}

// Sorts one token and cuts out its numbers: "60kg" gives Kg with a = "60", "12x3" gives Times with
// a = "12" and b = "3", "8@60" gives At with "8" and "60". A token that fits nothing stays Other,
// with empty a and b. No range is checked here; the readers do that.
Token classify(QStringView t)
{
    Token tok;
    tok.text = t;
    if (t == u"|") {
        tok.kind = Tok::Bar;
        return tok;
    }
    // Every token pattern starts with a digit.
    if (t.isEmpty() || !isAsciiDigit(t[0])) return tok;
    // Digits alone fit no pattern before the bare integer; they are most tokens, so they
    // skip the match.
    if (std::all_of(t.begin(), t.end(), isAsciiDigit)) {
        tok.kind = Tok::Int;
        tok.a = t;
        return tok;
    }
    // The year page parses the same few tokens thousands of times; remember
    // what each read as (bounded, per thread) instead of matching again.
    struct Seen {
        // Offsets instead of views, since a view would point into the text of an earlier call;
        // they are applied to the present t below.
        Tok kind = Tok::Other;
        qsizetype aFrom = 0, aLen = 0, bFrom = 0, bLen = 0;
    };
    thread_local QHash<QString, Seen> seen;
    const QString key = t.toString();
    auto it = seen.constFind(key);
    if (it == seen.constEnd()) {
        Seen r;
        const QRegularExpressionMatch m = patterns().token.match(key);
        static constexpr std::pair<int, Tok> groups[] = {
            {GMinutes, Tok::Minutes}, {GSpeed, Tok::Kmh}, {GKm, Tok::Km},        {GMeters, Tok::Meters},
            {GSlope, Tok::Slope},     {GKg, Tok::Kg},     {GDecimal, Tok::Decimal}, {GTimesReps, Tok::Times},
            {GAtReps, Tok::At},       {GInt, Tok::Int},
        };
        for (const auto& [group, kind] : groups) {
            // A group that took no part in the match starts at -1. Without a match the kind stays
            // Other, and that result is remembered too.
            if (!m.hasMatch() || m.capturedStart(group) < 0) continue;
            r.kind = kind;
            r.aFrom = m.capturedStart(group);
            r.aLen = m.capturedLength(group);
            // Runs and "reps@weight" tokens are the two kinds with a second number.
            const int second = kind == Tok::Times ? GTimesCount : kind == Tok::At ? GAtKg : 0;
            if (second) {
                r.bFrom = m.capturedStart(second);
                r.bLen = m.capturedLength(second);
            }
            break;
        }
        // Dropping the whole table when full keeps it bounded without tracking which entries are
        // old.
        if (seen.size() >= 4096) seen.clear();
        it = seen.insert(key, r);
    }
    tok.kind = it->kind;
    tok.a = t.mid(it->aFrom, it->aLen);
    tok.b = t.mid(it->bFrom, it->bLen);
    return tok;
}

// Reads an extent token into the line's extents; false when it is none or
// its number does not fit.
bool readExtent(const Token& t, Extent& e)
{
    // Success means the token is used up and must not reach readSets. A second extent of the same
    // sort on the line replaces the first.
    switch (t.kind) {
    case Tok::Minutes:
        if (auto v = readInt(t.a); v && *v <= kMaxMinutes) return e.minutes = v, true;
        return false;
    case Tok::Kmh:
        if (auto v = readReal(t.a)) return e.kmh = v, true;
        return false;
    case Tok::Km:
        if (auto v = readReal(t.a)) return e.km = v, true;
        return false;
    case Tok::Meters:
        // Meters share the km field: "800米" is stored as 0.8.
        if (auto v = readInt(t.a)) return e.km = double(*v) / 1000.0, true;
        return false;
    case Tok::Slope:
        if (auto v = readReal(t.a)) return e.slope = v, true;
        return false;
    default:
        return false;
    }
}

// The caller must have checked count against kMaxSetsPerToken, as it sets the size of the
// allocation. Zero adds nothing.
void addSets(Exercise& ex, qint64 count, qint64 reps, std::optional<double> kg)
{
    ex.sets.reserve(ex.sets.size() + count);
    for (qint64 k = 0; k < count; ++k) ex.sets.append(TSet(reps, kg));
}

// Walks the number tokens of one line and appends sets to ex, carrying a running weight from token
// to token. ex may already hold sets from earlier lines. Tokens it can't use go to ex.unread, so
// that an edit can write them back.
void readSets(const QList<Token>& tokens, Exercise& ex)
{
    // A line that continues an exercise starts with the weight of its last set: after "Bench 60kg
    // 10 10", a line "8 8" adds two sets at 60.
    std::optional<double> running = ex.sets.isEmpty() ? std::nullopt : ex.sets.last().kg;

    QList<const Token*> toks;
    toks.reserve(tokens.size());
    // Index of the first bar, counted among the tokens without bars. Bars are taken out so that
    // the neighbour checks for weights look past them; later bars on the line have no effect.
    qsizetype bar = -1;
    for (const Token& t : tokens) {
        if (t.kind == Tok::Bar) {
            if (bar < 0) bar = toks.size();
            continue;
        }
        toks.append(&t);
    }

    // The last weight token while no set has taken it, and where it stands
    // among the unread tokens; it becomes one when another weight replaces it
    // or the line ends first.
    std::optional<std::pair<qsizetype, QStringView>> pending;
    auto unused = [&] {
        // Put in at the remembered position, so the unread tokens keep their order on the line
        // even when others were added since.
        if (pending) ex.unread.insert(pending->first, pending->second.toString());
        pending.reset();
    };
    auto weigh = [&](const Token& t, double w) {
        // Must run before pending is set again, or the earlier weight would be lost, and before
        // its position is taken from the size of unread.
        unused();
        running = w;
        ex.weights.append(w);
        pending = std::pair{ex.unread.size(), t.text};
    };
    auto taken = [&] { pending.reset(); };
    auto unreadable = [&](const Token& t) {
        // An unclean exercise makes planOf copy the original lines. A weight that no set took
        // lands in unread without clearing this flag.
        ex.clean = false;
        ex.unread.append(t.text.toString());
    };

    const qsizetype n = toks.size();
    for (qsizetype j = 0; j < n; ++j) {
        // The sets read before the bar are the done ones: in "10 10 | 10" the bar stands at index
        // 2 and doneCount becomes 2. A count from an earlier line of the exercise is kept.
        if (j == bar && !ex.doneCount) ex.doneCount = ex.sets.size();
        const Token& t = *toks[j];
        switch (t.kind) {
        case Tok::Kg:
        case Tok::Decimal: {
            const std::optional<double> w = readReal(t.a);
            if (!w || *w > kMaxKg) {
                unreadable(t);
                break;
            }
            weigh(t, *w);
            break;
        }
        // Reps come first, then the number of sets: "10x3" is three sets of ten.
        case Tok::Times: {
            const std::optional<qint64> reps = readInt(t.a);
            const std::optional<qint64> count = readInt(t.b);
            if (!reps || !count || *reps > kMaxReps || *count > kMaxSetsPerToken) {
                unreadable(t);
                break;
            }
            // A run of zero sets uses no weight, so the weight before it stays pending and can
            // still end up in unread.
            if (*count > 0) taken();
            addSets(ex, *count, *reps, running);
            break;
        }
        case Tok::At: {
            const std::optional<qint64> reps = readInt(t.a);
            const std::optional<double> w = readReal(t.b);
            if (!reps || !w || *reps > kMaxReps || *w > kMaxKg) {
                unreadable(t);
                break;
            }
            // The weight holds for this set alone: in "60kg 8@80 5" the 5 is again at 60. The
            // pending weight is not marked as taken either.
            ex.sets.append(TSet(*reps, w));
            break;
        }
        case Tok::Int: {
            constexpr double inf = std::numeric_limits<double>::infinity();
            bool weight = false;
            // A number that can't be read counts as infinite, so it passes as a heavy one here and
            // is refused by the limit check below.
            const double v = readReal(t.a).value_or(inf);
            // A: a heavy first number before a run of at least two smaller ones.
            if (j == 0 && ex.sets.isEmpty()) {
                qsizetype k = j + 1;
                double largest = 0;
                while (k < n && toks[k]->kind == Tok::Int) {
                    largest = std::max(largest, readReal(toks[k]->a).value_or(inf));
                    ++k;
                }
                // "60 12 10 8" has three numbers after the first, and 60 is at least 20 and at
                // least 2.5 * 12 = 30, so 60 is the weight. In "20 15 12" the limit is 37.5, so 20
                // is a count of reps.
                weight = k - (j + 1) >= 2 && v >= 20 && v >= 2.5 * largest;
            }
            // B: a number standing before a run token.
            if (!weight && (j == 0 || toks[j - 1]->kind == Tok::Times) && j + 1 < n && toks[j + 1]->kind == Tok::Times)
                weight = true;
            // By rule B "60 10x3 70 8x2" gives three sets at 60 and two at 70. In "12 10 8x3" the
            // 10 follows a plain number, not a run, so it stays reps.
            if (weight) {
                // Written as a negated comparison so that a value that is not a number would be
                // refused too.
                if (!(v <= kMaxKg)) {
                    unreadable(t);
                    break;
                }
                weigh(t, v);
                break;
            }
            const std::optional<qint64> reps = readInt(t.a);
            if (!reps || *reps > kMaxReps) {
                unreadable(t);
                break;
            }
            taken();
            ex.sets.append(TSet(*reps, running));
            break;
        }
        default:
            unreadable(t);
            break;
        }
    }
    // A bar after the last token is not met in the loop. "10 10 |" marks both sets done; a bar
    // with no sets before it gives 0.
    if (bar >= 0 && bar >= n && !ex.doneCount) ex.doneCount = ex.sets.size();
    unused();
}

bool hasAsciiDigit(const QString& s)
{
    return std::any_of(s.begin(), s.end(), isAsciiDigit);
}

// A digit, white space, then what may start a unit word.
bool mayHaveUnitApart(const QString& s)
{
    // A cheap filter before the unitApart regex. It may say yes too often, as the regex decides,
    // but must not miss a unit, so unitStarts has to hold the first character of each word in that
    // pattern.
    const QSet<char16_t>& starts = patterns().unitStarts;
    for (qsizetype i = 0; i + 2 < s.size(); ++i) {
        if (!isAsciiDigit(s[i]) || !isJsSpace(s[i + 1])) continue;
        qsizetype k = i + 1;
        while (k < s.size() && isJsSpace(s[k])) ++k;
        if (k < s.size() && starts.contains(s[k].toCaseFolded().unicode())) return true;
    }
    return false;
}

// A cheap test before a case-folding search for an ASCII word: ASCII letters
// in either case, and the long s, which folds to s.
bool containsFolded(const QString& s, QStringView word)
{
    // word must be lower-case ASCII, since only the characters of s are folded.
    const qsizetype n = s.size(), m = word.size();
    for (qsizetype i = 0; i + m <= n; ++i) {
        qsizetype k = 0;
        for (; k < m; ++k) {
            char16_t c = s[i + k].unicode();
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            if (c == 0x17F) c = u's';
            if (c != word[k].unicode()) break;
        }
        if (k == m) return true;
    }
    return false;
}

// Brings loose spellings into single tokens. The order counts: bars get spaces around them so they
// split off, and a unit is joined to its number before perHour runs, because that pattern needs
// the digit right before "km". So "10 km / h" becomes "10km / h" and then "10km/h".
QString rewriteLine(QString l)
{
    const Patterns& p = patterns();
    // Each rewrite runs only when the text holds what its pattern needs.
    if (l.contains(u'|') || l.contains(u'｜')) l.replace(p.bars, u" | "_s);
    if (hasAsciiDigit(l) && (l.contains(u"坡度") || containsFolded(l, u"incline") || containsFolded(l, u"slope")))
        l.replace(p.slopeWord, u" \\1% "_s);
    if (l.contains(u"时速") || l.contains(u"速度")) l.replace(p.speedWord, u" \\1km/h "_s);
    // The replacements above add spaces at both ends, which are removed again here.
    l = jsTrim(l);
    if (mayHaveUnitApart(l)) l.replace(p.unitApart, u"\\1\\2"_s);
    if (l.contains(u'/')) l.replace(p.perHour, u"\\1/\\2"_s);
    return l;
}

// Counts the kind of each exercise by its name and returns the most frequent one. Names without a
// kind don't count; if none has one, the first exercise's name is the title.
QString titleFor(const QList<Exercise>& exercises)
{
    if (exercises.isEmpty()) return u"Training"_s;
    const Patterns& p = patterns();
    QList<std::pair<QString, int>> counts;
    // Names repeat from day to day; remember each one's kind (bounded, per thread).
    thread_local QHash<QString, qsizetype> kindOfName;
    for (const Exercise& ex : exercises) {
        auto known = kindOfName.constFind(ex.name);
        if (known == kindOfName.constEnd()) {
            // -1 stands for a name without a kind and is remembered as well, so such names are not
            // matched again.
            qsizetype found = -1;
            const QRegularExpressionMatch m = p.kinds.match(ex.name);
            for (qsizetype k = 0; m.hasMatch() && k < p.kindKeys.size(); ++k)
                if (m.capturedStart(int(k) + 1) >= 0) {
                    found = k;
                    break;
                }
            if (kindOfName.size() >= 4096) kindOfName.clear();
            known = kindOfName.insert(ex.name, found);
        }
        if (*known < 0) continue;
        const QString& key = p.kindKeys[*known];
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == key; });
        if (it == counts.end())
            counts.append({key, 1});
        else
            ++it->second;
    }
    if (counts.isEmpty()) return exercises.first().name;
    std::pair<QString, int> best = counts.first();
    // Strictly greater, so on a tie the kind that appeared first in the session wins.
    for (const auto& c : counts)
        if (c.second > best.second) best = c;
    return best.first;
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 r = 0;
    // Addition can overflow only when both numbers have the same sign, so the sign of b tells
    // which limit was passed.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

} // namespace

QString TSet::text() const
{
    return kg ? QString::number(reps) + u'@' + fmtNum(*kg) : QString::number(reps);
}

size_t qHash(const TSet& set, size_t seed) noexcept
{
    // Whether a weight is present goes into the hash on its own, so that no weight and a weight of
    // 0 don't look the same.
    return qHashMulti(seed, set.reps, set.kg.has_value(), set.kg.value_or(0.0));
}

// An exercise with an extent but no sets, such as "Run 5km". As soon as it has one set, the sets
// count and the extents are extra.
bool Exercise::timed() const
{
    return sets.isEmpty() && (minutes || km || kmh || slope);
}

qint64 Exercise::total() const
{
    // A timed exercise counts as one item to tick.
    return timed() ? 1 : sets.size();
}

qint64 Exercise::done() const
{
    // Without sets there is nothing to count, so a bar by itself means not done and its absence
    // means done.
    if (timed()) return doneCount ? 0 : 1;
    // No bar means all sets are done. The limit covers a doneCount larger than the list, for
    // example after sets were removed.
    return doneCount ? std::min<qint64>(sets.size(), *doneCount) : sets.size();
}

std::optional<qint64> Session::totalMinutes() const
{
    // A time line for the session outranks the sum of its exercises. With neither the result stays
    // empty, which differs from 0.
    if (minutes) return minutes;
    std::optional<qint64> sum;
    for (const Exercise& ex : exercises)
        if (ex.minutes) sum = saturatingAdd(sum.value_or(0), *ex.minutes);
    return sum;
}

const QStringList& trainingKinds()
{
    static const QStringList keys = [] {
        QStringList k;
        for (const KindWords& w : kindWordMap()) k.append(w.key);
        return k;
    }();
    return keys;
}

// The line has to be a rest word as a whole; "rest 5" or a word within a sentence doesn't count.
bool isRestLine(const QString& text)
{
    return restWords().contains(jsTrim(text).toLower());
}

bool isTimeLine(const QString& line)
{
    return durationOf(jsTrim(line)).has_value();
}

// Compares the whole trimmed line in lower case and returns the key, so "Beintag" gives "Leg day".
std::optional<QString> kindOf(const QString& line)
{
    const auto& byWord = kindByWord();
    const auto it = byWord.constFind(jsTrim(line).toLower());
    if (it == byWord.constEnd()) return std::nullopt;
    return *it;
}

Session parsedTraining(const QString& text)
{
    // One memo per thread, so calls from different threads share no entries and need no lock.
    thread_local TextMemo<Session> memo(2048);
    return memo.get(text, [](const QString& t) { return parseTraining(t); });
}

// Builds the pattern table ahead of the first parse, so that parse doesn't bear the cost. Further
// calls find it ready.
void compileTrainingPatterns() { patterns(); }

// Sorts each line into blank, time, rest, kind or exercise, in that order. A line with a name
// starts a new exercise; one with numbers or extents alone continues the last. Line numbers count
// from 0 over the unaltered text, blank lines included, as the editing functions need them.
Session parseTraining(const QString& text)
{
    Session s;
    bool restSeen = false;
    std::optional<QString> kind;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = jsTrim(lines[i]);
        if (line.isEmpty()) continue;
        // Tested first, so a lone "30min" under an exercise sets the session's time and not the
        // exercise's. A later time line replaces an earlier one.
        if (auto m = durationOf(line)) {
            s.minutes = m;
            continue;
        }
        // Rest and kind words hold no digits; most exercise lines do.
        if (!hasAsciiDigit(line)) {
            const QString lower = line.toLower();
            if (restWords().contains(lower)) {
                restSeen = true;
                continue;
            }
            if (auto it = kindByWord().constFind(lower); it != kindByWord().constEnd()) {
                kind = *it;
                continue;
            }
        }

        // Holds the text the tokens point into, so it has to live until readSets is done with
        // them.
        const QString rewritten = rewriteLine(line);
        Extent ext;
        QList<Token> kept;
        kept.reserve(16);
        qsizetype first = -1;
        for (qsizetype k = 0, n = rewritten.size(); k < n;) {
            while (k < n && isJsSpace(rewritten[k])) ++k;
            const qsizetype b = k;
            while (k < n && !isJsSpace(rewritten[k])) ++k;
            if (k == b) break;
            Token t = classify(QStringView(rewritten).mid(b, k - b));
            // Extents are lifted out wherever they stand, even within the name: "Run 30min easy
            // 5km" gives the name "Run easy" with both extents.
            if (readExtent(t, ext)) continue;
            if (!isNumberish(t.kind)) t.kind = Tok::Other; // also an extent too large to read
            // The name runs up to here. Words after the first number are no longer part of it and
            // go to unread through readSets.
            if (first < 0 && isNumberish(t.kind)) first = kept.size();
            kept.append(t);
        }
        if (first < 0) first = kept.size();
        const QList<Token> setTokens = kept.mid(first);

        // Numbers at the very start of the text have no exercise to join, so they open one with an
        // empty name.
        if (first > 0 || s.exercises.isEmpty()) {
            QString name;
            for (qsizetype k = 0; k < first; ++k) {
                if (k) name += u' ';
                name += kept[k].text;
            }
            Exercise ex(name, i, i);
            // lines lists the exercise's own lines. The range from firstLine to lastLine can also
            // hold a time, rest or kind line in between.
            ex.lines.append(i);
            ex.minutes = ext.minutes;
            ex.km = ext.km;
            ex.kmh = ext.kmh;
            ex.slope = ext.slope;
            readSets(setTokens, ex);
            s.exercises.append(std::move(ex));
        } else {
            Exercise& ex = s.exercises.last();
            readSets(setTokens, ex);
            // Only extents given on this line replace the earlier ones; the others stay.
            if (ext.minutes) ex.minutes = ext.minutes;
            if (ext.km) ex.km = ext.km;
            if (ext.kmh) ex.kmh = ext.kmh;
            if (ext.slope) ex.slope = ext.slope;
            ex.lastLine = i;
            ex.lines.append(i);
        }
    }
    // A rest line next to exercises doesn't make a rest day.
    s.rest = restSeen && s.exercises.isEmpty();
    if (s.exercises.isEmpty())
        s.title = restSeen ? u"Rest"_s : QString();
    else
        s.title = kind ? *kind : titleFor(s.exercises);
    return s;
}

// ---- Writing ----

QString fmtNum(double x)
{
    if (x == 0) return u"0"_s; // also -0
    // Ample for fixed notation: the largest finite double has 309 digits before the point.
    char buf[512];
    // Gives the shortest text that reads back as the same value, without an exponent, which the
    // token patterns could not read: 60 becomes "60", 62.5 stays "62.5".
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (ec != std::errc()) return QString::number(x);
    return QString::fromLatin1(buf, ptr - buf);
}

// Writes one exercise as a line: name, sets with weights and runs, a bar before the first open
// set, then the extents. It follows the reading rules of readSets, so that the line reads back to
// these sets.
QString serialize(const QString& name, const QList<TSet>& sets, std::optional<qint64> done, const Extent& extent)
{
    const Patterns& p = patterns();
    const qsizetype n = sets.size();
    QStringList tokens{name};
    // The tokens without "|", for the guard.
    QStringList plain{name};
    std::optional<qsizetype> d;
    // No bar when everything is done, since its absence means just that. A negative count is
    // treated as 0.
    if (done && *done < n) d = std::max<qint64>(*done, 0);
    // With no sets, the bar marks an exercise measured by extents as not done.
    if (n == 0 && done && *done < 1 && extent.any()) tokens.append(u"|"_s);

    // The weight the reader will have in force at this point; a weight is written just when a set
    // differs from it.
    std::optional<double> w;
    qsizetype i = 0;
    while (i < n) {
        if (d && i == *d) tokens.append(u"|"_s);
        const TSet& s = sets[i];
        if (s.kg && (!w || *w != *s.kg)) {
            const QString t = fmtNum(*s.kg) + u"kg"_s;
            tokens.append(t);
            plain.append(t);
        }
        const std::optional<double> e = s.kg ? s.kg : w;
        qsizetype r = 1;
        // Collects following sets with equal reps and weight, where a set without its own weight
        // counts as having the running one. The run stops at the bar, so that i meets *d exactly,
        // and at kMaxSetsPerToken, above which the reader refuses the token.
        while (i + r < n && r < kMaxSetsPerToken && !(d && i + r == *d) && sets[i + r].reps == s.reps &&
               (sets[i + r].kg ? sets[i + r].kg : e) == e)
            ++r;
        // Under the guard an integer before a run token would read back as a weight.
        const bool guard = plain.size() >= 2 && fullMatch(p.integer, plain.last()) &&
                           (plain.size() == 2 || fullMatch(p.runToken, plain[plain.size() - 2]));
        QString t = QString::number(s.reps);
        // Fewer than three equal sets are written singly. Under the guard one set is written alone
        // and the rest is tried again: 12 and four times 10 becomes "12 10 10x3", since in "12
        // 10x4" the 12 would be taken for a weight.
        if (r < 3 || guard) {
            i += 1;
        } else {
            t += u'x' + QString::number(r);
            i += r;
        }
        tokens.append(t);
        plain.append(t);
        w = e;
    }
    if (extent.minutes) tokens.append(QString::number(*extent.minutes) + u"min"_s);
    if (extent.km) tokens.append(fmtNum(*extent.km) + u"km"_s);
    if (extent.kmh) tokens.append(fmtNum(*extent.kmh) + u"km/h"_s);
    if (extent.slope) tokens.append(fmtNum(*extent.slope) + u"%"_s);
    QString line = tokens.join(u' ');
    // A bare name must stay an exercise: alone it could read as a rest or kind
    // line, or vanish as a blank one. A trailing "|" marks all (none) done.
    if (tokens.size() == 1) {
        const QString t = jsTrim(line);
        if (t.isEmpty() || isRestLine(t) || kindOf(t)) line += u" |"_s;
    }
    return line;
}

namespace {

// Compares what an edit must keep. Unread tokens are left out on purpose, because they are what
// differs between the two lines in keepUnread.
bool sameReading(const Session& a, const Session& b)
{
    if (a.exercises.size() != b.exercises.size() || a.minutes != b.minutes || a.rest != b.rest) return false;
    for (qsizetype k = 0; k < a.exercises.size(); ++k) {
        const Exercise& x = a.exercises[k];
        const Exercise& y = b.exercises[k];
        if (x.name != y.name || x.sets != y.sets || x.doneCount != y.doneCount || x.extent() != y.extent())
            return false;
    }
    return true;
}

// The written line with what the exercise held unread after it. The tokens go
// last, where no set follows them, so they read as before; should one still
// change how the line reads (a unit word that joins the number before it),
// the line goes without them rather than read back as other sets.
QString keepUnread(const QString& line, const QStringList& unread)
{
    if (unread.isEmpty()) return line;
    const QString kept = line + u' ' + unread.join(u' ');
    // For "Bench 10" with an unread "min", the joined text would read as 10 minutes and no sets,
    // so the line is returned without it.
    return sameReading(parseTraining(line), parseTraining(kept)) ? kept : line;
}

} // namespace

// Makes a plan from a finished text: the first kind line, then the exercises with nothing ticked.
// Time and rest lines are not taken over, apart from those inside a copied range.
QString planOf(const QString& text)
{
    const Session s = parseTraining(text);
    const QStringList lines = text.split(u'\n');
    QStringList out;
    for (const QString& l : lines) {
        if (kindOf(l)) {
            out.append(jsTrim(l));
            break;
        }
    }
    for (const Exercise& ex : s.exercises) {
        // Lines that were not fully understood, or that hold just a name, are copied as written,
        // because serializing could lose part of them. Any bar in them stays where it was.
        if (!ex.clean || (!ex.timed() && ex.sets.isEmpty())) {
            for (qsizetype k = ex.firstLine; k <= ex.lastLine && k < lines.size(); ++k) out.append(jsTrim(lines[k]));
        } else {
            out.append(keepUnread(serialize(ex.name, ex.sets, 0, ex.extent()), ex.unread));
        }
    }
    return out.join(u'\n');
}

// Joins two texts into one day. For example "Push day, Bench 10x3, 45min" with "Rest, Dips 10,
// 50min", one entry per line, gives "Push day, Bench 10x3, Dips 10, 50min".
QString mergeTraining(const QString& existing, const QString& incoming)
{
    if (jsTrim(existing).isEmpty()) return jsTrim(incoming);
    const QStringList oldLines = jsTrim(existing).split(u'\n');
    QStringList newLines;
    for (const QString& l : jsTrim(incoming).split(u'\n'))
        if (!jsTrim(l).isEmpty() && !isRestLine(l)) newLines.append(l);

    // The first kind line of the incoming text wins, then the first of the existing one. Other
    // kind lines are dropped below, so the result has one at the top at most.
    std::optional<QString> title;
    for (const QString& l : newLines)
        if (kindOf(l)) {
            title = l;
            break;
        }
    if (!title)
        for (const QString& l : oldLines)
            if (kindOf(l)) {
                title = l;
                break;
            }
    // An incoming time replaces the old one; otherwise the old time line stays.
    const bool hasTime = std::any_of(newLines.begin(), newLines.end(), [](const QString& l) { return isTimeLine(l); });

    QStringList out;
    if (title) out.append(*title);
    for (const QString& l : oldLines)
        if (!kindOf(l) && !isRestLine(l) && !(hasTime && isTimeLine(l))) out.append(l);
    for (const QString& l : newLines)
        if (!kindOf(l)) out.append(l);
    return out.join(u'\n');
}

// Rewrites one exercise in place, or removes it when sets is absent. exercise must come from a
// parse of this same text, as its line numbers are used unchecked. An absent done or extent keeps
// the current value.
QString replaceExercise(const QString& text, const Exercise& exercise, const std::optional<QList<TSet>>& sets,
                        std::optional<qint64> done, const std::optional<Extent>& extent)
{
    const QStringList lines = text.split(u'\n');
    const Extent e = extent ? *extent : exercise.extent();
    std::optional<QString> replacement;
    if (sets)
        replacement =
            keepUnread(serialize(exercise.name, *sets, done ? done : exercise.doneCount, e), exercise.unread);

    QSet<qsizetype> own(exercise.lines.begin(), exercise.lines.end());
    // An exercise without a list of lines falls back to its whole range.
    if (own.isEmpty())
        for (qsizetype k = exercise.firstLine; k <= exercise.lastLine; ++k) own.insert(k);
    // Only the exercise's own lines go; a time, kind or rest line between its
    // lines stays where it is.
    QStringList out;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        // The new line takes the place of the first one and the exercise's further lines are
        // dropped, so an exercise spread over several lines ends up on one.
        if (k == exercise.firstLine) {
            if (replacement) out.append(*replacement);
            continue;
        }
        if (!own.contains(k)) out.append(lines[k]);
    }
    return out.join(u'\n');
}

// Moves the exercise at index from so that it ends up at index to. Equal or invalid indexes return
// the text unchanged.
QString moveExercise(const QString& text, qsizetype from, qsizetype to)
{
    const Session s = parseTraining(text);
    const qsizetype n = s.exercises.size();
    if (from == to || from < 0 || to < 0 || from >= n || to >= n) return text;
    const QStringList lines = text.split(u'\n');
    const Exercise& moved = s.exercises[from];
    const Exercise& target = s.exercises[to];
    const QSet<qsizetype> movedLines(moved.lines.begin(), moved.lines.end());

    QList<qsizetype> order;
    for (qsizetype k = 0; k < lines.size(); ++k)
        if (!movedLines.contains(k)) order.append(k);
    const qsizetype anchor = order.indexOf(to < from ? target.firstLine : target.lastLine);
    const qsizetype at = to < from ? anchor : anchor + 1;
    // The moved lines end up next to each other; a time or kind line that stood between them stays
    // behind.
    for (qsizetype k = 0; k < moved.lines.size(); ++k) order.insert(at + k, moved.lines[k]);

    QStringList out;
    for (qsizetype k : order) out.append(lines[k]);
    return out.join(u'\n');
}

// Removes the time lines wherever they stand and writes the new time last, as "45m", a form
// durationOf reads. No value, or 0 or less, just removes the time.
QString setSessionMinutes(const QString& text, std::optional<qint64> minutes)
{
    QStringList out;
    for (const QString& l : text.split(u'\n'))
        if (!isTimeLine(l)) out.append(l);
    while (!out.isEmpty() && jsTrim(out.last()).isEmpty()) out.removeLast();
    if (minutes && *minutes > 0) out.append(QString::number(*minutes) + u'm');
    return out.join(u'\n');
}

} // namespace kirro
