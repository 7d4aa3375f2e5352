// get_day, get_range and search: they read and change nothing.

#include "assistant/agent_tools.h"
#include "assistant/tool_args.h"
#include "food/food.h"
#include "base/js_regex.h"
#include "store/settings.h"
#include "store/store.h"
#include "training/training.h"

namespace kirro {

using namespace tools;

// Turns stored days into plain text answers: one day, a span of days, or the rows that contain a
// query. The day and range readers take days from the store and render them with dayMarkdown,
// while the search asks the database itself, so it first saves what the store holds. A bad date or
// span ends in a ToolError; a day, span or search with nothing in it still gives a normal answer.
QString JournalTools::getDay(const OJson& args)
{
    const QDate date = tools::date(arg(args, "date"), today());
    QString text = dayMarkdown(store_.day(date));
    if (text.isEmpty()) text = QStringLiteral("## ") + isoDate(date) + QStringLiteral("\nNothing yet.\n");
    return text + QStringLiteral("\nFood: ") + totalsLine(date);
}

QString JournalTools::getRange(const OJson& args)
{
    const QDate from = parseDate(str(args, "from"), QStringLiteral("from"));
    const QDate to = parseDate(str(args, "to"), QStringLiteral("to"));
    if (from > to) throw ToolError(QStringLiteral("from and to must be dates, from first"));
    if (from.daysTo(to) > 92) throw ToolError(QStringLiteral("at most 92 days at a time"));
    QString what = str(args, "what", false);
    if (what.isEmpty()) what = QStringLiteral("all");
    // The filter decides only which parts are printed; the summary below still counts the to-dos,
    // food and training of the whole span.
    const bool all = what == QLatin1String("all");
    const bool todos = all || what == QLatin1String("todos");
    const bool food = all || what == QLatin1String("food");
    const bool training = all || what == QLatin1String("training");

    QStringList texts;
    int foodDays = 0, trainingDays = 0, done = 0, total = 0;
    double kcal = 0, protein = 0;
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        const Day& day = store_.day(d);
        if (const QString md = dayMarkdown(day, todos, food, training); !md.isEmpty()) texts << md;
        double dayKcal = 0, dayProtein = 0;
        for (const Row& r : foodRows(day.food)) {
            dayKcal += r.value(QStringLiteral("kcal")).toDouble();
            dayProtein += r.value(QStringLiteral("protein")).toDouble();
        }
        // A day without calories is left out of both averages, its protein too. Two logged days of
        // 1800 and 2200 kcal in a week give 4000 / 2 = 2000, not 4000 / 7.
        if (dayKcal > 0) {
            ++foodDays;
            kcal += dayKcal;
            protein += dayProtein;
        }
        const auto [d1, t1] = day.counts();
        done += d1;
        total += t1;
        const QStringList lines = tools::lines(day.training);
        // A day counts once however many exercises it has; one with only rest lines, or no lines,
        // doesn't count.
        if (std::any_of(lines.begin(), lines.end(), [](const QString& l) { return !isRestLine(l); })) ++trainingDays;
    }
    const double kcalAvg = foodDays ? kcal / foodDays : 0;
    const double proteinAvg = foodDays ? protein / foodDays : 0;
    // The first arg call fills %1 to %9 in one pass, and the second fills the %10 that is left.
    const QString summary = QStringLiteral("From %1 to %2: %3 training days; %4 of %5 to-dos done; on the %6 days with "
                                           "food logged, %7 kcal and %8 g protein a day on average (goals %9 kcal, %10 g).")
                                .arg(isoDate(from), isoDate(to), QString::number(trainingDays), QString::number(done),
                                    QString::number(total), QString::number(foodDays), fmt(kcalAvg), fmt(proteinAvg),
                                    fmt(settings_.kcalGoal))
                                .arg(fmt(settings_.proteinGoal));
    return summary + QStringLiteral("\n\n") + (texts.isEmpty() ? QStringLiteral("Nothing logged.") : texts.join(QLatin1Char('\n')));
}

QString JournalTools::search(const OJson& args)
{
    const QString query = str(args, "query");
    const auto limitArg = num(arg(args, "limit"), QStringLiteral("limit"));
    // Rounded first, then clamped: a missing limit gives 20, 0 gives 1 and 500 gives 100.
    const qint64 limit = std::clamp<qint64>(limitArg ? roundInt(*limitArg) : 20, 1, 100);

    // The query is matched as plain text: its own wildcards are escaped and
    // it only ever reaches the database as a bound value.
    QString escaped;
    for (QChar c : query) {
        // The backslash is escaped as well because it is the escape character itself. A query of
        // 50% becomes 50\% and the pattern %50\%%.
        if (c == u'%' || c == u'_' || c == u'\\') escaped += QLatin1Char('\\');
        escaped += c;
    }
    const QString pattern = QLatin1Char('%') + escaped + QLatin1Char('%');

    if (store_.fetchContaining)
        store_.fetchContaining(query, int(limit));
    else if (store_.fetch)
        store_.fetch(std::nullopt);
    // Saved before the query, which sees only the database: an edit still held by the store would
    // be missed.
    store_.save();
    // The first SELECT names the columns, so a note's id comes back as its date. The limit applies
    // to the merged rows, not to each kind: 20 newer food rows can push out an older to-do.
    const QList<Row> rows = store_.db().query(QStringLiteral(
        "SELECT date, 'to-do' AS kind, text FROM items WHERE deleted = 0 AND text LIKE ?1 ESCAPE '\\' "
        "UNION ALL SELECT date, 'food', trim(qty || ' ' || name) FROM food WHERE deleted = 0 AND "
        "(name LIKE ?1 ESCAPE '\\' OR qty LIKE ?1 ESCAPE '\\') "
        "UNION ALL SELECT date, 'training', text FROM training WHERE deleted = 0 AND text LIKE ?1 ESCAPE '\\' "
        "UNION ALL SELECT id, 'notes', text FROM notes WHERE deleted = 0 AND text LIKE ?1 ESCAPE '\\' "
        "ORDER BY 1 DESC LIMIT ?2"),
        {pattern, limit});
    if (rows.isEmpty()) return QStringLiteral("Nothing in the journal contains \"") + query + QStringLiteral("\".");
    QStringList out;
    const QString dot = QStringLiteral(" \u00b7 ");
    for (const Row& r : rows) {
        out << r.value(QStringLiteral("date")).toString() + dot + r.value(QStringLiteral("kind")).toString() + dot
                + r.value(QStringLiteral("text")).toString();
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace kirro
