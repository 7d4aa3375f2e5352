// log_training, edit_training, move_training and rename_exercise: a day's
// training is handled as its lines; the grammar only tells kinds of line
// apart and writes exercise lines.

#include "assistant/agent_tools.h"
#include "assistant/tool_args.h"
#include "base/js_regex.h"
#include "store/store.h"
#include "training/training.h"

namespace kirro {

using namespace tools;

namespace {

// The names logTraining accepts for a kind, compared whole and case-sensitively. Its error text
// spells out the same eight, so a change here has to be made there too.
const QStringList& kinds()
{
    static const QStringList k{QStringLiteral("Leg day"), QStringLiteral("Push day"), QStringLiteral("Pull day"),
        QStringLiteral("Upper body"), QStringLiteral("Full body"), QStringLiteral("Core"), QStringLiteral("Cardio"),
        QStringLiteral("Mobility")};
    return k;
}

// Asks the grammar, not kinds(), so what counts as a kind line in stored text is decided by kindOf
// alone.
bool isKind(const QString& line)
{
    return kindOf(line).has_value();
}

// Decided by exclusion: a line with text that is no kind, time or rest line counts as an exercise,
// even if it is free text without sets.
bool isExercise(const QString& line)
{
    return !jsTrim(line).isEmpty() && !isKind(line) && !isTimeLine(line) && !isRestLine(line);
}

QStringList exerciseLines(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines) {
        if (isExercise(l)) out << l;
    }
    return out;
}

// Puts a backslash before each regex metacharacter so a name matches literally: "Row (wide)"
// becomes "Row \(wide\)".
QString escapeJs(const QString& text)
{
    static const QString meta = QStringLiteral("\\^$.*+?()[]{}|/-");
    QString out;
    for (QChar c : text) {
        if (meta.contains(c)) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The line starts with the name, followed by the end, a "|" or a number.
QRegularExpression nameRe(const QString& name)
{
    // The lookahead consumes nothing, so the match covers the name alone and callers can keep what
    // follows. "Squat" matches "Squat 60" but neither "Squats 60" nor "Squat jump".
    return jsRegex(QStringLiteral("^") + escapeJs(name) + QStringLiteral("(?=\\s*($|[|\uFF5C\\d]))"), JsIgnoreCase);
}

// Gives the reason a name can't be used, or nullopt if it can. The name is written at the start of
// a stored line, so it must still read as an exercise name when that line is parsed again.
std::optional<QString> badName(const QString& name)
{
    if (name.isEmpty()) return QStringLiteral("a name is needed");
    for (QChar c : name) {
        // A line break would split the entry into two lines of the day, and a bar, plain or
        // full-width, marks where planned work starts.
        if (c == u'\n' || c == u'\r' || c == u'|' || c == QChar(0xFF5C))
            return QStringLiteral("a name is one line, without \"|\"");
    }
    const char* what = isRestLine(name) ? "rest" : isKind(name) ? "kind" : isTimeLine(name) ? "time" : nullptr;
    if (what) {
        return QLatin1Char('"') + name + QStringLiteral("\" is read as a day's ") + QString::fromLatin1(what)
            + QStringLiteral(", not an exercise");
    }
    // Only the first character of each word counts: "3 way raise" is refused because of "3", while
    // "T2 row" passes.
    static const QRegularExpression spaces(QStringLiteral("[") + jsSpaceClassBody() + QStringLiteral("]+"));
    for (const QString& word : name.split(spaces, Qt::SkipEmptyParts)) {
        if (word.front() >= u'0' && word.front() <= u'9') {
            return QLatin1Char('"') + word + QStringLiteral("\" in \"") + name
                + QStringLiteral("\" would be read as a number; write the name in words and the numbers in sets, "
                                 "minutes or km");
        }
    }
    return std::nullopt;
}

struct ReadExercise {
    // With sets, how many from the front of the list are done. Without sets it is a flag: 1 for
    // done, 0 for planned.
    qint64 done = 0;
    std::optional<double> km;
    std::optional<double> minutes;
    QString name;
    QList<TSet> sets;
};

// Checks one exercise from the arguments and throws ToolError at the first problem, with path in
// front so the message tells which entry is meant. editTraining also sends its new sets through
// here, so both tools apply the same rules.
ReadExercise readExercise(const OJson& value, const QString& path)
{
    if (!value.is_object()) throw ToolError(path + QStringLiteral(" must be an exercise"));
    ReadExercise ex;
    static const QRegularExpression spaces(QStringLiteral("[") + jsSpaceClassBody() + QStringLiteral("]+"));
    // A missing or non-string name stays empty, which badName then reports as a name being needed.
    if (const OJson* n = arg(value, "name"); n && n->is_string()) {
        ex.name = jsTrim(textOf(*n).replace(spaces, QStringLiteral(" ")));
    }
    if (const auto reason = badName(ex.name)) throw ToolError(path + QStringLiteral(": ") + *reason);

    const OJson* sets = arg(value, "sets");
    if (sets && !sets->is_null() && !sets->is_array()) throw ToolError(path + QStringLiteral(".sets must be a list"));
    // done: false on the exercise makes all its sets planned, whatever the sets say themselves.
    const bool planned = isFalse(arg(value, "done"));
    bool open = false;
    if (sets && sets->is_array()) {
        for (size_t i = 0; i < sets->size(); ++i) {
            const OJson& set = (*sets)[i];
            const QString at = path + QStringLiteral(".sets[") + QString::number(i) + QLatin1Char(']');
            const OJson* reps = arg(set, "reps");
            // Compared as a double before any rounding, so 8.0 passes while 2.5 and 0 are refused
            // instead of being turned into another number.
            if (!reps || !reps->is_number() || reps->get<double>() != std::round(reps->get<double>())
                || reps->get<double>() < 1) {
                throw ToolError(at + QStringLiteral(".reps must be a whole number of reps"));
            }
            auto kg = num(arg(set, "kg"), at + QStringLiteral(".kg"));
            // A weight of 0 is kept as no weight at all.
            if (kg && *kg == 0) kg.reset();
            const bool done = !isFalse(arg(set, "done")) && !planned;
            // Only a count of done sets is kept, so they must form the front of the list. Done,
            // done, open gives 2; open followed by done can't be expressed and is refused.
            if (done && open) throw ToolError(path + QStringLiteral(": the done sets come first, then the ones still to do"));
            if (!done) open = true;
            else ++ex.done;
            ex.sets.append(TSet(roundInt(reps->get<double>()), kg));
        }
    }
    ex.minutes = num(arg(value, "minutes"), path + QStringLiteral(".minutes"));
    ex.km = num(arg(value, "km"), path + QStringLiteral(".km"));
    // A plan needs something to aim for: sets, minutes or km. A done exercise may consist of its
    // name alone.
    if (ex.sets.isEmpty() && planned && !ex.minutes && !ex.km)
        throw ToolError(path + QStringLiteral(": a plan with no sets needs minutes or km"));
    if (ex.sets.isEmpty()) ex.done = planned ? 0 : 1;
    return ex;
}

// Minutes are rounded to a whole number, while km keeps its fraction.
Extent extentOf(const ReadExercise& ex)
{
    Extent e;
    if (ex.minutes) e.minutes = roundInt(*ex.minutes);
    e.km = ex.km;
    return e;
}

QString plural(qsizetype n, const QString& one, const QString& many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

} // namespace

// The tools in this file store a day's training through here, so changed() follows each write. An
// empty list stores an empty text, which is how moveTraining clears a day.
void JournalTools::setTraining(QDate date, const QStringList& lines)
{
    Day& day = touch(date);
    day.training = lines.join(QLatin1Char('\n'));
    changed(date);
}

// Reads and checks all arguments and the stored day before writing, so a ToolError leaves the day
// as it was. The new lines are then merged with the existing ones, and the answer shows the whole
// resulting day.
QString JournalTools::logTraining(const OJson& args)
{
    const QDate date = tools::date(arg(args, "date"), today());
    const OJson* exercises = arg(args, "exercises");
    if (exercises && !exercises->is_null() && !exercises->is_array())
        throw ToolError(QStringLiteral("exercises must be a list"));
    QStringList added;
    if (exercises && exercises->is_array()) {
        for (size_t i = 0; i < exercises->size(); ++i) {
            const ReadExercise ex = readExercise((*exercises)[i], QStringLiteral("exercises[%1]").arg(i));
            // A done exercise without sets has no sets to count, so serialize gets no count for
            // it. A planned one passes 0, and one with sets passes its number of done sets.
            const bool doneWithoutSets = ex.sets.isEmpty() && ex.done >= 1;
            added << serialize(ex.name, ex.sets, doneWithoutSets ? std::nullopt : std::optional<qint64>(ex.done),
                extentOf(ex));
        }
    }
    std::optional<QString> kind;
    if (given(args, "kind")) {
        kind = str(args, "kind");
        if (!kinds().contains(*kind)) {
            throw ToolError(QStringLiteral(
                "kind must be one of: Leg day, Push day, Pull day, Upper body, Full body, Core, Cardio, Mobility"));
        }
    }
    const auto minutes = num(arg(args, "minutes"), QStringLiteral("minutes"));
    const bool rest = isTrue(arg(args, "rest"));

    if (rest && !added.isEmpty()) throw ToolError(QStringLiteral("a rest day has no exercises"));
    if (added.isEmpty() && !kind && !minutes && !rest)
        throw ToolError(QStringLiteral("Nothing to log: give exercises, kind, minutes or rest"));
    if (rest && kind) throw ToolError(QStringLiteral("a rest day has no kind"));

    QStringList lines = tools::lines(store_.day(date).training);
    // Exercises already stored are not dropped for a rest day; the user has to remove or move them
    // first.
    if (rest && !exerciseLines(lines).isEmpty()) {
        throw ToolError(isoDate(date)
            + QStringLiteral(" has exercises, so it can't be a rest day: remove them with edit_training or move them "
                             "with move_training first. The day has:\n")
            + bullets(exerciseLines(lines)));
    }

    // Copies the lines for which drop is false, keeping their order.
    auto without = [](const QStringList& in, auto drop) {
        QStringList out;
        for (const QString& l : in) {
            if (!drop(l)) out << l;
        }
        return out;
    };
    // Each step works on the result of the one before. A new kind replaces the old one and goes on
    // top, exercises push out a rest line, and minutes replace the time line at the end. "Push
    // day", "Squat" with kind Leg day and minutes 45 becomes "Leg day", "Squat", "45m".
    if (kind) lines = QStringList{*kind} + without(lines, isKind);
    if (!added.isEmpty()) lines = without(lines, isRestLine) + added;
    const QString time = minutes ? QString::number(roundInt(*minutes)) + QLatin1Char('m') : QString();
    if (minutes) lines = without(lines, isTimeLine) + QStringList{time};
    // A rest day loses its kind line and any earlier rest line, but a time line stays.
    if (rest) lines = without(lines, [](const QString& l) { return isRestLine(l) || isKind(l); }) + QStringList{QStringLiteral("rest")};

    setTraining(date, lines);
    // The change entry lists only what this call added, not the whole day; the kind travels in its
    // own field.
    QStringList changeLines = added;
    if (minutes) changeLines << time;
    if (rest) changeLines << QStringLiteral("rest");
    changes_.append(Change{ChangeKind::training, QStringLiteral("added"), kind.value_or(QString()), date, changeLines,
        std::nullopt, std::nullopt});
    return QStringLiteral("Saved to training on ") + isoDate(date) + QStringLiteral(". The day's training:\n")
        + lines.join(QLatin1Char('\n'));
}

// Finds the one line for the exercise, splits it into name, sets, time and distance, replaces the
// parts that were given and joins it again. Parts not given keep their text.
QString JournalTools::editTraining(const OJson& args)
{
    const QDate date = tools::date(arg(args, "date"), today());
    const QString name = str(args, "exercise");
    QStringList lines = tools::lines(store_.day(date).training);
    const QStringList exercises = exerciseLines(lines);
    const QRegularExpression re = nameRe(name);
    QList<qsizetype> matches;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Matching uses the trimmed text, but the index refers to the full list, so kind, time and
        // rest lines keep their places when the line is written back.
        if (isExercise(lines[i]) && re.match(jsTrim(lines[i])).hasMatch()) matches << i;
    }
    const QString listing = exercises.isEmpty() ? QStringLiteral(" The day has no exercises.")
                                                : QStringLiteral(" The day has:\n") + bullets(exercises);
    if (matches.isEmpty()) {
        throw ToolError(QStringLiteral("No exercise called \"") + name + QStringLiteral("\" on ") + isoDate(date)
            + QStringLiteral(".") + listing);
    }
    if (matches.size() > 1) {
        throw ToolError(QLatin1Char('"') + name + QStringLiteral("\" is on ") + isoDate(date)
            + QStringLiteral(" more than once; it can't tell which.") + listing);
    }
    const qsizetype at = matches.first();
    const QString line = lines[at];
    const QString trimmed = jsTrim(line);
    // The match ignores case, so the stored spelling is taken from the line itself: asking for
    // "squat" on "Squat 60" keeps "Squat".
    const QString oldName = trimmed.left(name.size());

    // Removal comes first and returns, so other changes given with it are not looked at.
    if (isTrue(arg(args, "remove"))) {
        lines.removeAt(at);
        setTraining(date, lines);
        changes_.append(Change{ChangeKind::training, QStringLiteral("removed"), {}, date, {trimmed}, std::nullopt, std::nullopt});
        return QStringLiteral("Removed ") + trimmed + QStringLiteral(" from ") + isoDate(date) + QStringLiteral(".");
    }

    std::optional<QString> newName;
    if (given(args, "name")) {
        newName = str(args, "name");
        if (const auto reason = badName(*newName)) throw ToolError(*reason);
    }
    std::optional<QList<TSet>> sets;
    std::optional<qint64> doneCount;
    std::optional<bool> done;
    // The sets are wrapped in an exercise object because readExercise insists on a name. A
    // top-level done: false then overrides the count and makes all sets planned.
    if (given(args, "sets")) {
        OJson ex = OJson::object();
        ex["name"] = toStd(newName.value_or(oldName));
        ex["sets"] = *arg(args, "sets");
        const ReadExercise read = readExercise(ex, QStringLiteral("sets"));
        sets = read.sets;
        doneCount = isFalse(arg(args, "done")) ? 0 : read.done;
    } else {
        done = boolean(arg(args, "done"), QStringLiteral("done"));
    }
    // A key's presence is tracked apart from its value: an absent key leaves that part of the line
    // alone, while a present key without a number removes it.
    const bool minutesKey = arg(args, "minutes") != nullptr;
    const bool kmKey = arg(args, "km") != nullptr;
    if (!newName && !sets && !done && !minutesKey && !kmKey)
        throw ToolError(QStringLiteral("Nothing to change: give name, sets, minutes, km, done, or remove"));
    const auto minutes = num(arg(args, "minutes"), QStringLiteral("minutes"));
    const auto km = num(arg(args, "km"), QStringLiteral("km"));

    QString rest = trimmed.mid(oldName.size());
    // Bars get spaces around them so that each becomes a token of its own, and full-width bars
    // become plain ones: "2x5|1x5" turns into "2x5 | 1x5".
    rest.replace(QLatin1Char('|'), QStringLiteral(" | ")).replace(QChar(0xFF5C), QStringLiteral(" | "));
    static const QRegularExpression glue = jsRegex(
        QStringLiteral("(\\d+(?:\\.\\d+)?)\\s+(mins|min|\u5206\u949F|\u5206|km|\u516C\u91CC|\u7C73|meters|meter)(?![a-z])"),
        JsIgnoreCase);
    // Joins a number to its unit, so "30 min" survives the split as "30min". The lookahead stops a
    // unit from matching inside a longer word.
    rest.replace(glue, QStringLiteral("\\1\\2"));
    static const QRegularExpression spaces(QStringLiteral("[") + jsSpaceClassBody() + QStringLiteral("]+"));
    const QStringList tokens = jsTrim(rest).split(spaces, Qt::SkipEmptyParts);

    // Matches a token that is entirely an amount. A bare "m" means minutes, so it is missing from
    // the distance pattern: "30m" is time, "5km" and "400meters" are distances.
    static const QRegularExpression extent = jsRegex(
        QStringLiteral("^\\d+(?:\\.\\d+)?(m|min|mins|\u5206\u949F|\u5206|km|\u516C\u91CC|\u7C73|meters?)$"), JsIgnoreCase);
    static const QRegularExpression distance =
        jsRegex(QStringLiteral("(km|\u516C\u91CC|\u7C73|meters?)$"), JsIgnoreCase);
    QStringList others, timeTokens, distanceTokens;
    for (const QString& t : tokens) {
        if (!extent.match(t).hasMatch()) others << t;
        else if (distance.match(t).hasMatch()) distanceTokens << t;
        else timeTokens << t;
    }
    if (minutesKey) timeTokens = minutes ? QStringList{QString::number(roundInt(*minutes)) + QStringLiteral("min")} : QStringList{};
    if (kmKey) distanceTokens = km ? QStringList{fmtAmount(*km) + QStringLiteral("km")} : QStringList{};

    const QString bar = QStringLiteral("|");
    if (!sets) {
        // Old bars must go before the new one is added. From "2x5 | 1x5", done: true gives "2x5
        // 1x5" and done: false gives "| 2x5 1x5"; without done the bar stays where it is.
        if (done) others.removeAll(bar);
        if (done && !*done) others.prepend(bar);
    } else {
        // Lets serialize write the sets under the one-word name "x", then drops that first word,
        // leaving just the set tokens.
        others = serialize(QStringLiteral("x"), *sets, doneCount).split(QLatin1Char(' ')).mid(1);
        // With no sets, a lone bar is what marks the amount as planned, as in "Run | 30min".
        if (sets->isEmpty() && *doneCount < 1 && !(timeTokens.isEmpty() && distanceTokens.isEmpty())) others = {bar};
    }
    const QString newLine = (QStringList{newName.value_or(oldName)} + others + timeTokens + distanceTokens).join(QLatin1Char(' '));

    // Compared with the untrimmed line, so tidied spacing counts as a change too. If nothing
    // differs, neither the day nor the change list is touched.
    if (newLine != line) {
        lines[at] = newLine;
        setTraining(date, lines);
        changes_.append(Change{ChangeKind::training, QStringLiteral("changed"), {}, date, {jsTrim(newLine)}, trimmed,
            std::nullopt});
    }
    return QStringLiteral("Changed to ") + newLine + QStringLiteral(" on ") + isoDate(date) + QStringLiteral(".");
}

// Puts one day's training on another day and empties the first. If the target already has
// exercises, it goes ahead only with after: true.
QString JournalTools::moveTraining(const OJson& args)
{
    const QDate from = tools::date(arg(args, "from"), today(), QStringLiteral("from"));
    const QDate to = parseDate(str(args, "to"), QStringLiteral("to"));
    // With after: true, a day moved onto itself would get its exercises twice.
    if (from == to) throw ToolError(QStringLiteral("from and to are the same day"));

    const QStringList source = tools::lines(store_.day(from).training);
    if (exerciseLines(source).isEmpty()) {
        QString msg = isoDate(from) + QStringLiteral(" has no exercises to move.");
        if (!source.isEmpty()) msg += QStringLiteral(" The day has:\n") + bullets(source);
        throw ToolError(msg);
    }
    const QStringList target = tools::lines(store_.day(to).training);
    const QStringList targetExercises = exerciseLines(target);
    if (!targetExercises.isEmpty() && !isTrue(arg(args, "after"))) {
        throw ToolError(isoDate(to) + QStringLiteral(" already has exercises; nothing was moved. Give after: true to put "
                                                     "these after them. ")
            + isoDate(to) + QStringLiteral(" has:\n") + bullets(targetExercises));
    }

    // The target keeps its own kind and time lines either way: dropping them
    // would lose what the user wrote there.
    QStringList kept;
    for (const QString& l : target) {
        if (!isRestLine(l)) kept << l;
    }
    QStringList moved;
    // A target with exercises takes over only the source's exercise lines. Otherwise the source's
    // kind and time lines come along as well, and just its rest line is left out.
    if (!targetExercises.isEmpty()) {
        moved = exerciseLines(source);
    } else {
        for (const QString& l : source) {
            if (!isRestLine(l)) moved << l;
        }
    }
    QStringList result = kept + moved;
    // Brings the first kind line to the top and drops exact repeats of it. The target's lines come
    // first, so its kind wins: "45m" plus "Leg day", "Squat" becomes "Leg day", "45m", "Squat".
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (!isKind(result[i])) continue;
        const QString kind = result[i];
        QStringList rest;
        for (qsizetype j = 0; j < result.size(); ++j) {
            if (result[j] != kind) rest << result[j];
        }
        result = QStringList{kind} + rest;
        break;
    }

    // Both writes come after all checks, so a refused move changes neither day.
    setTraining(from, {});
    setTraining(to, result);
    changes_.append(Change{ChangeKind::training, QStringLiteral("moved"), {}, to, exerciseLines(moved), std::nullopt,
        QStringLiteral("from ") + isoDate(from)});
    return QStringLiteral("Moved ") + isoDate(from) + QStringLiteral("'s training to ") + isoDate(to) + QStringLiteral(". ")
        + isoDate(to) + QStringLiteral("'s training:\n") + result.join(QLatin1Char('\n'));
}

// Renames an exercise on every day from the first date to the last, both included. New texts are
// collected first and stored after the loop, with one change entry for the whole range.
QString JournalTools::renameExercise(const OJson& args)
{
    const QDate from = parseDate(str(args, "from"), QStringLiteral("from"));
    const QDate to = parseDate(str(args, "to"), QStringLiteral("to"));
    if (from > to) throw ToolError(QStringLiteral("from and to must be dates, from first"));
    // Counts the days between the dates, so the same date a year later is still accepted, leap
    // year or not.
    if (from.daysTo(to) > 366) throw ToolError(QStringLiteral("at most a year at a time"));
    const QString name = str(args, "name");
    const QString newName = str(args, "new_name");
    // A new name the grammar would read as something else would turn every
    // renamed line into a different line.
    if (const auto reason = badName(newName)) throw ToolError(QStringLiteral("new_name: ") + *reason);
    const QRegularExpression re = nameRe(name);

    QStringList answer;
    QList<std::pair<QDate, QStringList>> renamed;
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        const QString training = store_.day(d).training;
        if (jsTrim(training).isEmpty()) continue;
        // Splits the raw text so that blank lines and the spacing of lines not renamed are stored
        // again unchanged.
        QStringList lines = training.split(QLatin1Char('\n'));
        bool any = false;
        for (QString& line : lines) {
            const QString trimmed = jsTrim(line);
            const auto m = re.match(trimmed);
            if (!m.hasMatch()) continue;
            // Swaps only the name and keeps the rest: "Bench 3x5" renamed to "Bench press" gives
            // "Bench press 3x5".
            const QString next = trimmed.left(m.capturedStart()) + newName + trimmed.mid(m.capturedEnd());
            // A line that already has the new name isn't counted, but a change of case alone is.
            if (next == trimmed) continue;
            line = next;
            any = true;
            answer << QStringLiteral("- ") + isoDate(d) + QStringLiteral(": ") + next;
        }
        if (any) renamed.append({d, lines});
    }
    if (answer.isEmpty()) {
        return QStringLiteral("No exercise called \"") + name + QStringLiteral("\" from ") + isoDate(from)
            + QStringLiteral(" to ") + isoDate(to) + QStringLiteral(".");
    }
    for (const auto& [d, lines] : renamed) setTraining(d, lines);
    // The entry has no single date, since it may span many days, and carries the old name as the
    // previous text. It counts days while the answer counts lines, so two lines on one day are "1
    // day" and "2 lines".
    changes_.append(Change{ChangeKind::training, QStringLiteral("renamed"), {}, std::nullopt, {newName}, name,
        QStringLiteral("on ") + plural(renamed.size(), QStringLiteral("day"), QStringLiteral("days"))});
    return QStringLiteral("Renamed ") + plural(answer.size(), QStringLiteral("line"), QStringLiteral("lines"))
        + QStringLiteral(":\n") + answer.join(QLatin1Char('\n'));
}

} // namespace kirro
