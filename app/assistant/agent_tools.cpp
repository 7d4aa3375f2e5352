/*
 * Runs the model's tool calls against the journal and keeps what an undo needs. The helpers in
 * `tools` turn loosely typed JSON arguments into checked values and throw ToolError, which run()
 * turns into an answer the model can read and correct itself by. begin() has to open a user turn,
 * because touch() keeps just the first state of a day seen since then. After the turn's last tool,
 * before() pairs those states with the days as they now stand, and restore() later uses the pairs
 * to put back only what differs.
 */
#include "assistant/agent_tools.h"

#include "assistant/tool_args.h"
#include "food/food.h"
#include "base/clock.h"
#include "base/js_regex.h"
#include "store/settings.h"
#include "store/store.h"
#include "training/training.h"

#include <cmath>

namespace kirro {

namespace tools {

// A JSON null comes back as a pointer to a null value, and nullptr means the key is absent;
// given() treats the two alike.
const OJson* arg(const OJson& args, const char* key)
{
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

bool given(const OJson& args, const char* key)
{
    const OJson* v = arg(args, key);
    return v && !v->is_null();
}

bool isTrue(const OJson* v)
{
    return v && v->is_boolean() && v->get<bool>();
}

// Not the opposite of isTrue(): a missing value, a null or the text "false" makes both return
// false.
bool isFalse(const OJson* v)
{
    return v && v->is_boolean() && !v->get<bool>();
}

QString textOf(const OJson& value)
{
    return value.is_string() ? fromStd(value.get<std::string>()) : QString();
}

// Missing, null and "" count as not given: an error when required, otherwise an empty result. A
// number or other type is refused, not converted.
QString str(const OJson& args, const char* key, bool required)
{
    const OJson* v = arg(args, key);
    if (!v || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty())) {
        if (required) throw ToolError(QString::fromUtf8(key) + QStringLiteral(" is needed"));
        return {};
    }
    if (!v->is_string()) throw ToolError(QString::fromUtf8(key) + QStringLiteral(" must be text"));
    return jsTrim(textOf(*v));
}

// Null and "" mean no number, while a text of blanks is an error. Numbers may come as JSON numbers
// or as texts; the result is finite and not negative.
std::optional<double> num(const OJson* value, const QString& name)
{
    if (!value || value->is_null()) return std::nullopt;
    double x = 0;
    bool ok = false;
    if (value->is_string()) {
        const QString raw = textOf(*value);
        if (raw.isEmpty()) return std::nullopt;
        static const QRegularExpression re(
            QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
        const QString t = jsTrim(raw);
        if (re.match(t).hasMatch()) x = t.toDouble(&ok);
        // An exponent too large still reads as infinity, refused below.
        if (!ok && re.match(t).hasMatch()) {
            x = HUGE_VAL;
            ok = true;
        }
    } else if (value->is_number()) {
        x = value->get<double>();
        ok = true;
    }
    if (!ok || !std::isfinite(x) || x < 0) throw ToolError(name + QStringLiteral(" must be a number"));
    return x;
}

std::optional<bool> boolean(const OJson* value, const QString& name)
{
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>();
    throw ToolError(name + QStringLiteral(" must be true or false"));
}

QDate parseDate(const QString& text, const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QString t = jsTrim(text);
    if (const auto m = re.match(t); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The pattern lets 2026-02-30 through, so the calendar check is needed as well. Comparing
        // the date written back with the text makes sure both say the same day.
        if (d.isValid() && isoDate(d) == t) return d;
    }
    throw ToolError(name + QStringLiteral(" \"") + text + QStringLiteral("\" is not a date like 2026-10-13"));
}

// Missing, null and "" mean `today`, which the caller passes in so that the user's own date can be
// used. Any other text has to parse; it doesn't fall back to today.
QDate date(const OJson* value, QDate today, const QString& name)
{
    if (!value || value->is_null()) return today;
    if (value->is_string()) {
        const QString s = textOf(*value);
        if (s.isEmpty()) return today;
        return parseDate(s, name);
    }
    throw ToolError(name + QStringLiteral(" must be a date like 2026-10-13"));
}

qint64 roundInt(double x)
{
    if (std::isnan(x)) return 0;
    // Below 2^53 (about 9.007e15), so whole numbers up to the limit are exact in a double, and the
    // conversion to qint64 can't overflow, even for infinity. NaN has to be caught before this, as
    // clamp would let it through.
    constexpr double kLimit = 9e15;
    return qint64(std::round(std::clamp(x, -kLimit, kLimit)));
}

QString fmt(double number)
{
    const double r = std::round(number);
    QString digits = QString::number(std::fabs(r), 'f', 0);
    // Commas go in from the right, so earlier insertions don't shift the later positions:
    // "1234567" becomes "1234,567" at 4, then "1,234,567" at 1. The sign is added afterwards so
    // that it isn't counted as a digit; -0.4 rounds to negative zero and prints "0".
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return (r < 0 ? QStringLiteral("-") : QString()) + digits;
}

// Blank lines go and line ends are trimmed, but blanks at the start of a line stay.
QStringList lines(const QString& training)
{
    QStringList out;
    for (QString line : training.split(QLatin1Char('\n'))) {
        if (jsTrim(line).isEmpty()) continue;
        while (!line.isEmpty() && isJsSpace(line.back())) line.chop(1);
        out << line;
    }
    return out;
}

QString bullets(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines) out << QStringLiteral("- ") + l;
    return out.join(QLatin1Char('\n'));
}

} // namespace tools

using namespace tools;

JournalTools::JournalTools(Store& store, const Settings& settings) : store_(store), settings_(settings) {}

QDate JournalTools::today() const
{
    return today_ ? today_() : kirro::today();
}

ToolResult JournalTools::run(const QString& name, const OJson& args)
{
    using Fn = QString (JournalTools::*)(const OJson&);
    // A name has to match exactly, including case. The functions are members, so they are called
    // through `this`.
    static const std::pair<const char*, Fn> tools[] = {
        {"log_food", &JournalTools::logFood},
        {"edit_food", &JournalTools::editFood},
        {"add_todo", &JournalTools::addTodo},
        {"check_todo", &JournalTools::checkTodo},
        {"edit_todo", &JournalTools::editTodo},
        {"log_training", &JournalTools::logTraining},
        {"edit_training", &JournalTools::editTraining},
        {"move_training", &JournalTools::moveTraining},
        {"rename_exercise", &JournalTools::renameExercise},
        {"get_day", &JournalTools::getDay},
        {"get_range", &JournalTools::getRange},
        {"search", &JournalTools::search},
    };
    try {
        for (const auto& [n, fn] : tools) {
            if (name == QLatin1String(n)) return {false, (this->*fn)(args)};
        }
        // Thrown inside the try so that an unknown name is answered like any wrong call. Only
        // ToolError is caught; other exceptions go on to the caller.
        throw ToolError(QStringLiteral("There's no tool called ") + name + QStringLiteral("."));
    } catch (const ToolError& e) {
        return {true, e.message};
    }
}

void JournalTools::begin()
{
    snapshots_.clear();
    changes_.clear();
}

// "After" is read from the store at the time of the call. Called later, it would count edits made
// since the turn as the turn's own, and an undo would erase them.
DaySnapshots JournalTools::before() const
{
    DaySnapshots out;
    for (const auto& [date, was] : snapshots_) {
        DaySnapshot s;
        // Fills only the DayRecord part of the snapshot; `after` is set separately below.
        static_cast<DayRecord&>(s) = was;
        s.after = DayRecord::of(store_.day(date));
        out.append({date, std::move(s)});
    }
    return out;
}

QList<QDate> JournalTools::restore(Store& store, const DaySnapshots& before, QList<QDate>* put)
{
    QList<QDate> left;
    for (const auto& [date, snap] : before) {
        Day& day = store.day(date);
        // A snapshot without an "after" can't tell what the turn changed, so all three parts go
        // back.
        DayParts back{true, true, true};
        if (snap.after) {
            // Only what the turn changed goes back. When the user changed
            // one of those texts after the turn, putting it back would erase
            // that, so the whole day stays as it is.
            back = differingParts(snap, *snap.after);
            // If the turn changed food and the user later changed training, the sets don't meet:
            // food goes back and the new training stays. If the user changed food too, the day is
            // left as it is.
            if (back.meets(differingParts(*snap.after, DayRecord::of(day)))) {
                left.append(date);
                continue;
            }
        }
        // A day that was touched but ended up the same is in neither list, and the store isn't
        // told of a change.
        if (!back.any()) continue;
        if (back.items) day.items = copyItems(snap.items);
        if (back.food) day.food = snap.food;
        if (back.training) day.training = snap.training;
        store.changed(WeekId::of(date));
        if (put) put->append(date);
    }
    return left;
}

// Has to be called before a day is edited, because the record is taken from the day as it stands.
// Later calls for the same date keep the first record, so undo goes back to the start of the turn.
Day& JournalTools::touch(QDate date)
{
    Day& day = store_.day(date);
    for (const auto& s : snapshots_) {
        if (s.first == date) return day;
    }
    snapshots_.append({date, DayRecord::of(day)});
    return day;
}

void JournalTools::changed(QDate date)
{
    store_.changed(WeekId::of(date));
}

QString JournalTools::totalsLine(QDate date)
{
    double kcal = 0, protein = 0, carbs = 0, fat = 0;
    int without = 0;
    for (const Row& r : foodRows(store_.day(date).food)) {
        const QVariant k = r.value(QStringLiteral("kcal"));
        // An item without calories is counted apart so that the line shows the sum is incomplete.
        // Missing protein, carbs or fat simply add 0.
        if (k.isNull()) ++without;
        else kcal += k.toDouble();
        protein += r.value(QStringLiteral("protein")).toDouble();
        carbs += r.value(QStringLiteral("carbs")).toDouble();
        fat += r.value(QStringLiteral("fat")).toDouble();
    }
    const QString dot = QStringLiteral(" \u00b7 ");
    QString line = fmt(kcal) + QStringLiteral(" / ") + fmt(settings_.kcalGoal) + QStringLiteral(" kcal") + dot
        + QStringLiteral("protein ") + fmt(protein) + QStringLiteral(" / ") + fmt(settings_.proteinGoal) + QStringLiteral(" g") + dot
        + QStringLiteral("carbs ") + fmt(carbs) + QStringLiteral(" / ") + fmt(settings_.carbsGoal()) + QStringLiteral(" g") + dot
        + QStringLiteral("fat ") + fmt(fat) + QStringLiteral(" / ") + fmt(settings_.fatGoal()) + QStringLiteral(" g");
    if (without == 1) line += dot + QStringLiteral("1 item without calories");
    else if (without > 1) line += dot + QString::number(without) + QStringLiteral(" items without calories");
    return line;
}

QString JournalTools::fmtAmount(double number)
{
    const double r = std::round(number * 100) / 100;
    // Adding 0.0 turns negative zero into zero: -0.001 rounds to -0 and would otherwise print as
    // "-0". 150.001 gives "150".
    if (r == std::trunc(r)) return QString::number(r + 0.0, 'f', 0);
    return fmtNum(r);
}

// Returns an empty text when the chosen parts hold nothing, so no heading stands alone.
QString JournalTools::dayMarkdown(const Day& day, bool todos, bool food, bool training)
{
    QString todoPart;
    if (todos) {
        QList<Item> rows;
        for (const Item& it : day.items) {
            if (!jsTrim(it.text).isEmpty()) rows.append(it);
        }
        todoPart = formatItems(rows);
        while (!todoPart.isEmpty() && isJsSpace(todoPart.back())) todoPart.chop(1);
    }
    const QString trainingPart = training ? jsTrim(day.training) : QString();
    const QString foodPart = food ? jsTrim(foodText(day.food)) : QString();
    if (todoPart.isEmpty() && trainingPart.isEmpty() && foodPart.isEmpty()) return {};

    static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the -1. An invalid date gives 0,
    // so the day needs a valid one.
    QString out = QStringLiteral("## ") + isoDate(day.date) + QLatin1Char(' ')
        + QString::fromLatin1(names[day.date.dayOfWeek() - 1]) + QLatin1Char('\n');
    // Set once a part has been written, so a blank line stands between parts but not right under
    // the heading.
    bool before = false;
    if (!todoPart.isEmpty()) {
        out += todoPart + QLatin1Char('\n');
        before = true;
    }
    if (!trainingPart.isEmpty()) {
        if (before) out += QLatin1Char('\n');
        out += QStringLiteral("### Training\n") + trainingPart + QLatin1Char('\n');
        before = true;
    }
    if (!foodPart.isEmpty()) {
        if (before) out += QLatin1Char('\n');
        out += QStringLiteral("### Food\n") + foodPart + QLatin1Char('\n');
    }
    return out;
}

} // namespace kirro
