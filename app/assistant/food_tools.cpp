// log_food and edit_food: a day's food is read as rows, the rows change, and
// the text is written back from them, so it is always in normalised form.

#include "assistant/agent_tools.h"
#include "assistant/tool_args.h"
#include "food/food.h"
#include "base/js_regex.h"
#include "store/store.h"

namespace kirro {

using namespace tools;

namespace {

// Keys of a food row, which is a variant map. Rows come from foodRows and go back to foodFromRows
// under these names, so a changed key would cut the code here off from the data.
const QString kMeal = QStringLiteral("meal");
const QString kQty = QStringLiteral("qty");
const QString kName = QStringLiteral("name");
const QString kKcal = QStringLiteral("kcal");
// Each word is both the tool's argument name and the row's key; logFood and editFood loop over
// them for both uses.
const char* const kMacroKeys[] = {"protein", "carbs", "fat", "fiber"};

const QStringList& units()
{
    // The empty entry lets an explicit '' through as a plain count. The comparison is
    // case-sensitive.
    static const QStringList u{QString(), QStringLiteral("g"), QStringLiteral("kg"), QStringLiteral("ml"),
        QStringLiteral("l"), QStringLiteral("cup"), QStringLiteral("bowl"), QStringLiteral("slice"),
        QStringLiteral("pcs"), QStringLiteral("tbsp"), QStringLiteral("tsp"), QStringLiteral("scoop"),
        QStringLiteral("oz")};
    return u;
}

QString mealOf(const Row& r)
{
    return r.value(kMeal).toString();
}

// The word for a row without a meal. It also ends up in the "moved to food" detail that detailText
// looks for, so the two must stay the same.
QString shown(const QString& label)
{
    return label.isEmpty() ? QStringLiteral("food") : label;
}

// A comma would split the item in the food grammar.
QString oneLine(const QString& text)
{
    // Covers the full-width and ideographic commas as well as the plain one, and also line breaks
    // and tabs.
    static const QRegularExpression seps(QStringLiteral("[,\uFF0C\u3001\\n\\r\\t]+"));
    static const QRegularExpression spaces(QStringLiteral("[") + jsSpaceClassBody() + QStringLiteral("]+"));
    QString s = text;
    s.replace(seps, QStringLiteral(" "));
    // Runs second so that the spaces put in for separators merge with those around them: "rice, \n
    // beans" ends as "rice beans".
    s.replace(spaces, QStringLiteral(" "));
    return jsTrim(s);
}

std::optional<double> real(const QVariant& v)
{
    if (v.isNull() || !v.isValid()) return std::nullopt;
    return v.toDouble();
}

// Writes a row as one line in the order amount, name, calories, macros: "200g", "rice" and 260
// give "200g rice 260kcal". It serves replies, change cards and error lists; the saved day comes
// from foodFromRows instead.
QString itemText(const Row& r)
{
    QStringList parts;
    QString qty = oneLine(r.value(kQty).toString());
    qty.remove(QLatin1Char(' '));
    parts << qty << oneLine(r.value(kName).toString());
    if (const QVariant k = r.value(kKcal); !k.isNull()) parts << QString::number(k.toLongLong()) + QStringLiteral("kcal");
    const auto p = real(r.value(QStringLiteral("protein")));
    const auto c = real(r.value(QStringLiteral("carbs")));
    const auto f = real(r.value(QStringLiteral("fat")));
    // Macros are written only when protein, carbs and fat are all known, and fiber only along with
    // them. A row with protein alone shows none of it here.
    if (p && c && f) {
        QString m = QStringLiteral("P") + gramText(*p) + QStringLiteral(" C") + gramText(*c) + QStringLiteral(" F")
            + gramText(*f);
        if (const auto fiber = real(r.value(QStringLiteral("fiber")))) m += QStringLiteral(" fiber") + gramText(*fiber);
        parts << m;
    }
    // Drops a missing amount or name, which would otherwise leave a stray space in the joined
    // line.
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

// The label the day already uses for the word's meal, else the English one.
QString labelOf(const QList<Row>& rows, const QString& word, const QString& name)
{
    // An empty label is how a row without a meal is stored, so both forms lead to it and neither
    // is an error.
    if (word.isEmpty() || word == QLatin1String("none")) return {};
    const auto key = mealKeyOf(word);
    if (!key) throw ToolError(name + QStringLiteral(" must be breakfast, lunch, dinner, snack or none"));
    for (const Row& r : rows) {
        // Reusing the day's own spelling matters because insertRow compares labels as text;
        // another spelling of the same meal would start a second group.
        if (!mealOf(r).isEmpty() && mealKeyOf(mealOf(r)) == key) return mealOf(r);
    }
    return mealLabel(key);
}

QString amountOf(const OJson& obj)
{
    const auto amount = num(arg(obj, "amount"), QStringLiteral("amount"));
    const OJson* u = arg(obj, "unit");
    // A null unit counts as not given. A unit that is no string, or is not in the list, falls
    // through to the error at the end.
    const bool noUnit = !u || u->is_null();
    const QString unit = noUnit ? QString() : textOf(*u);
    if (noUnit || (u->is_string() && units().contains(unit))) {
        // 200 with "g" gives "200g", and a number alone gives a bare count. Neither one gives an
        // empty amount, while a unit alone is refused.
        if (amount) return JournalTools::fmtAmount(*amount) + unit;
        if (unit.isEmpty()) return {};
        throw ToolError(QStringLiteral("a unit needs an amount"));
    }
    throw ToolError(QStringLiteral(
        "unit must be one of: g, kg, ml, l, cup, bowl, slice, pcs, tbsp, tsp, scoop, oz, or '' for a count"));
}

QVariant kcalValue(const std::optional<double>& x)
{
    // No number becomes a null variant, which itemText leaves out, and not 0, which it would print
    // as "0kcal". Calories are held as whole numbers.
    return x ? QVariant(qint64(roundInt(*x))) : QVariant();
}

QVariant realValue(const std::optional<double>& x)
{
    return x ? QVariant(*x) : QVariant();
}

int mealRank(const QString& label)
{
    const auto key = mealKeyOf(label);
    // The enum value of the meal key serves as its place in the day; -1 marks a label that names
    // no known meal.
    return key ? int(*key) : -1;
}

// Keeps the rows of a meal together. A new row goes after the last one with the same label;
// failing that, a row without a meal goes to the front, and another goes before the first row of a
// later meal or to the end.
void insertRow(QList<Row>& rows, const Row& row)
{
    const QString meal = mealOf(row);
    // Searching from the end finds the last row of the group, so items logged in one call keep the
    // order they were given in.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (mealOf(rows[i]) == meal) {
            rows.insert(i + 1, row);
            return;
        }
    }
    if (meal.isEmpty()) {
        rows.insert(0, row);
        return;
    }
    const int rank = mealRank(meal);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int r = mealRank(mealOf(rows[i]));
        if (r >= 0 && r > rank) {
            rows.insert(i, row);
            return;
        }
    }
    rows.append(row);
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    const bool an = a.isNull() || !a.isValid();
    const bool bn = b.isNull() || !b.isValid();
    // Two absent values are equal, but absent and 0 are not: setting a figure to 0 where there was
    // none is a real change.
    if (an || bn) return an && bn;
    const int at = a.typeId();
    const int bt = b.typeId();
    // Compared as numbers when neither is text, so a calorie count matches whichever integer or
    // floating type holds it.
    if (at != QMetaType::QString && bt != QMetaType::QString) return a.toDouble() == b.toDouble();
    return a.toString() == b.toString();
}

bool sameRow(const Row& a, const Row& b)
{
    for (const QString& k : a.keys()) {
        if (!sameValue(a.value(k), b.value(k))) return false;
    }
    // Finds keys that only b has. They count as a difference only when they hold a value, so a
    // null written under a new key does not pass for an edit.
    for (const QString& k : b.keys()) {
        if (!a.contains(k) && !sameValue(QVariant(), b.value(k))) return false;
    }
    return true;
}

QString listing(const QList<Row>& rows, const QList<qsizetype>& which)
{
    QStringList out;
    for (qsizetype i : which) out << QStringLiteral("- ") + shown(mealOf(rows[i])) + QStringLiteral(": ") + itemText(rows[i]);
    return out.join(QLatin1Char('\n'));
}

} // namespace

// Both tools save through here. The day's food text is replaced as a whole, and changed() follows
// once the new text is in place. Callers ask for totalsLine after this call, so that it is worked
// out after the save.
void JournalTools::setFood(QDate date, const QList<QVariantMap>& rows)
{
    Day& day = touch(date);
    day.food = foodFromRows(rows);
    changed(date);
}

// Works on a local list of rows and saves once after the loop. A ToolError from the third item
// therefore leaves the day as it was, without the first two.
QString JournalTools::logFood(const OJson& args)
{
    const QDate date = tools::date(arg(args, "date"), today());
    QList<Row> rows = foodRows(store_.day(date).food);
    const QString label = labelOf(rows, str(args, "meal").toLower(), QStringLiteral("meal"));

    const OJson* items = arg(args, "items");
    if (!items || !items->is_array() || items->empty()) throw ToolError(QStringLiteral("items are needed"));

    QStringList lines;
    for (const OJson& el : *items) {
        if (!el.is_object()) throw ToolError(QStringLiteral("each item must be an object"));
        Row row;
        row.insert(kMeal, label);
        const QVariant kcal = kcalValue(num(arg(el, "kcal"), kKcal));
        row.insert(kQty, amountOf(el));
        row.insert(kName, oneLine(str(el, "name")));
        row.insert(kKcal, kcal);
        // Macros that were not given are stored as null, not 0.
        for (const char* key : kMacroKeys) row.insert(QString::fromLatin1(key), realValue(num(arg(el, key), QString::fromLatin1(key))));
        insertRow(rows, row);
        // Kept in the order of the request for the card and the reply, wherever insertRow put the
        // row in the day.
        lines << itemText(row);
    }

    setFood(date, rows);
    changes_.append(Change{ChangeKind::food, QStringLiteral("added"), label, date, lines, std::nullopt, std::nullopt});
    QStringList shownLines;
    for (const QString& l : lines) shownLines << QStringLiteral("- ") + l;
    return QStringLiteral("Saved to ") + shown(label) + QStringLiteral(" on ") + isoDate(date) + QStringLiteral(":\n")
        + shownLines.join(QLatin1Char('\n')) + QStringLiteral("\n\nThe day so far: ") + totalsLine(date);
}

// Narrows the day to one row by meal and name, then removes it, or changes a copy and puts that
// back. The refusals come before setFood, so a failed edit saves nothing and records no change.
QString JournalTools::editFood(const OJson& args)
{
    const QDate date = tools::date(arg(args, "date"), today());
    const QString query = str(args, "item").toLower();
    const QString mealWord = str(args, "meal", false).toLower();
    QList<Row> rows = foodRows(store_.day(date).food);

    QList<qsizetype> candidates;
    // "none" has no key, and neither does a row with an empty label, so the two compare equal and
    // select the rows without a meal.
    const auto wordKey = mealWord == QLatin1String("none") ? std::nullopt : mealKeyOf(mealWord);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!mealWord.isEmpty()) {
            const QString m = mealOf(rows[i]);
            const auto rowKey = m.isEmpty() ? std::nullopt : mealKeyOf(m);
            if (rowKey != wordKey) continue;
        }
        // Positions in rows are kept, not copies, since the match is later replaced or removed by
        // its index.
        candidates << i;
    }
    auto full = [&](const Row& r) {
        // Amount and name together, so "200g rice" can be asked for. Trimming removes the leading
        // space when there is no amount.
        return jsTrim(r.value(kQty).toString() + QLatin1Char(' ') + r.value(kName).toString()).toLower();
    };
    QList<qsizetype> matches;
    for (qsizetype i : candidates) {
        if (jsTrim(rows[i].value(kName).toString()).toLower() == query || full(rows[i]) == query) matches << i;
    }
    // The looser search runs only when nothing matched exactly. With "rice" and "rice cake" in the
    // day, the query "rice" picks the first and is not ambiguous.
    if (matches.isEmpty()) {
        for (qsizetype i : candidates) {
            if (full(rows[i]).contains(query)) matches << i;
        }
    }
    if (matches.isEmpty()) {
        QString msg = QStringLiteral("No food on ") + isoDate(date) + QStringLiteral(" matches \"") + query
            + QStringLiteral("\".");
        if (!candidates.isEmpty()) msg += QStringLiteral(" The day has:\n") + listing(rows, candidates);
        throw ToolError(msg);
    }
    // Nothing is chosen on a guess: the message lists the matching rows so the next call can name
    // one.
    if (matches.size() > 1) {
        throw ToolError(QLatin1Char('"') + query + QStringLiteral("\" matches more than one item on ") + isoDate(date)
            + QStringLiteral("; name it more fully or give its meal:\n") + listing(rows, matches));
    }

    const qsizetype at = matches.first();
    // A copy, because rows is changed below while the old text and label are still needed.
    const Row row = rows[at];
    const QString oldText = itemText(row);
    const QString label = mealOf(row);

    // Tested first, so remove wins over other fields given in the same call.
    if (isTrue(arg(args, "remove"))) {
        rows.removeAt(at);
        setFood(date, rows);
        changes_.append(Change{ChangeKind::food, QStringLiteral("removed"), label, date, {oldText}, std::nullopt, std::nullopt});
        return QStringLiteral("Removed ") + oldText + QStringLiteral(" from ") + shown(label) + QStringLiteral(" on ")
            + isoDate(date) + QStringLiteral(".\n\nThe day now: ") + totalsLine(date);
    }

    Row copy = row;
    if (given(args, "name")) copy.insert(kName, oneLine(str(args, "name")));
    // Amount and unit are read as one quantity. A new amount without a unit turns "200g" into a
    // bare count, and a unit without an amount is refused by amountOf.
    if (given(args, "amount") || given(args, "unit")) copy.insert(kQty, amountOf(args));
    if (given(args, "kcal")) copy.insert(kKcal, kcalValue(num(arg(args, "kcal"), kKcal)));
    for (const char* key : kMacroKeys) {
        if (given(args, key)) copy.insert(QString::fromLatin1(key), realValue(num(arg(args, key), QString::fromLatin1(key))));
    }
    bool moved = false;
    if (const QString moveTo = str(args, "move_to", false).toLower(); !moveTo.isEmpty()) {
        const QString target = labelOf(rows, moveTo, QStringLiteral("move_to"));
        if (target != label) {
            moved = true;
            copy.insert(kMeal, target);
        }
    }
    // Stops here before saving, so that an edit without effect leaves no change card behind.
    if (sameRow(copy, row)) throw ToolError(QStringLiteral("Nothing to change: give the fields that change, move_to, or remove"));

    if (moved) {
        // The old row is taken out first, then insertRow finds the place within the new meal. An
        // edit that does not move keeps its position.
        rows.removeAt(at);
        insertRow(rows, copy);
    } else {
        rows[at] = copy;
    }
    setFood(date, rows);

    const QString newText = itemText(copy);
    const QString newLabel = mealOf(copy);
    // The old text is given only when the line reads differently, so a pure move carries just the
    // "moved to" detail, which detailText later translates.
    changes_.append(Change{ChangeKind::food, QStringLiteral("changed"), newLabel, date, {newText},
        oldText != newText ? std::optional<QString>(oldText) : std::nullopt,
        moved ? std::optional<QString>(QStringLiteral("moved to ") + shown(newLabel)) : std::nullopt});
    return QStringLiteral("Changed to ") + newText + QStringLiteral(" in ") + shown(newLabel) + QStringLiteral(" on ")
        + isoDate(date) + QStringLiteral(".\n\nThe day now: ") + totalsLine(date);
}

} // namespace kirro
