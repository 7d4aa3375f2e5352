/*
 * Turns journal days into ready-to-draw values for the month page, without painting and without
 * keeping state between calls. monthModel is the entry: it sets the date, layer, goal and grid
 * shape first, then adds the totals, their texts and the header. For the wide layout it also
 * builds one cell a day through wideCell, which reads the partly filled model, and it ends with
 * the peek model of the selected day. Training text goes through readTraining throughout, so
 * totals, cells and peek card share one reading of it.
 */
#include "views/month_model.h"

#include "views/calendar_math.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/stats.h"
#include "store/store.h"
#include "training/training_summary.h"

#include <QStringList>
#include <algorithm>

namespace kirro {

namespace {

bool blank(const QString& s) { return s.trimmed().isEmpty(); }

} // namespace

// With a goal of 2200, 1759 is under, 1760 to 2420 is near and 2421 is over.
KcalBand kcalBand(qint64 kcal, int goal)
{
    // Widened so that the products are taken in 64 bits.
    const qint64 g = goal;
    if (kcal * 5 < g * 4) return KcalBand::under;
    if (kcal * 10 <= g * 11) return KcalBand::near;
    return KcalBand::over;
}

// Blank text returns with each flag false, which keeps an unwritten day apart from a rest day. A
// session with sets of which none is done has has set but not trained, and wideCell shows it as
// planned.
DayTraining readTraining(const Day& day)
{
    DayTraining t;
    const QString text = day.training.trimmed();
    if (text.isEmpty()) return t;
    t.session = parsedTraining(text);
    t.rest = t.session.rest;
    t.has = !t.session.rest && (!t.session.exercises.isEmpty() || t.session.minutes.has_value());
    t.trained = t.has && (t.session.minutes.has_value() ||
                          std::any_of(t.session.exercises.begin(), t.session.exercises.end(),
                                      [](const Exercise& e) { return e.total() == 0 || e.done() >= 1; }));
    return t;
}

// Reads the days of the month itself, not the neighbours that fill up the grid's first and last
// rows.
MonthTotals monthTotals(Store& store, int year, int month)
{
    MonthTotals m;
    const int days = daysIn(year, month);
    for (int i = 1; i <= days; ++i) {
        const Day& day = store.day(QDate(year, month, i));
        const FoodDay food = parsedFood(day.food);
        // Days without a meal stay out of the divisor as well as the sum: 6000 kcal over three
        // logged days average 2000, however long the month is.
        if (!food.meals.isEmpty()) {
            m.kcalSum += food.kcal;
            m.foodDays += 1;
        }
        const auto [done, total] = day.counts();
        m.done += done;
        m.total += total;
        const DayTraining t = readTraining(day);
        if (t.trained) {
            m.trainedDays += 1;
            // The day's own time line, else its exercises' minutes, as
            // every other page counts a session's time.
            m.minutes += t.session.totalMinutes().value_or(0);
        }
    }
    return m;
}

MonthTotalTexts monthTotalTexts(const MonthTotals& t)
{
    const AppLocalizations& l = l10n();
    MonthTotalTexts x;
    // 135 minutes become 2 hours and 15 minutes.
    const int h = int(t.minutes / 60), m = int(t.minutes % 60);
    x.doneWide = QString::number(t.done) + QStringLiteral(" / ") + QString::number(t.total);
    x.doneCompact = QString::number(t.done) + QLatin1Char('/') + QString::number(t.total);
    x.doneSpoken = l.monthDoneSpoken(t.done, t.total);
    x.trainedValue = l.monthDays(t.trainedDays);
    x.trainedWide = l.monthTrained(h, m);
    x.trainedCompact = l.monthHoursMinutes(h, m);
    // The check keeps a month without food from dividing by zero and shows a dash instead.
    x.average = t.foodDays >= 1 ? number(roundDiv(t.kcalSum, t.foodDays)) : QStringLiteral("—");
    x.foodWide = l.monthKcalADay(t.foodDays);
    x.foodCompact = l.monthKcalPerDay(t.foodDays);
    return x;
}

// Looks for the first run of the year's digits in the localised text. "March 2025" splits into
// "March ", "2025" and an empty rest. Without a match the full text goes into before, so whole()
// still returns all of it.
TitleSpans monthTitle(int year, int month)
{
    TitleSpans s;
    const QString text = monthYear(QDate(year, month, 1));
    const QString y = QString::number(year);
    const qsizetype at = text.indexOf(y);
    if (at < 0) {
        s.before = text;
        return s;
    }
    s.split = true;
    s.before = text.left(at);
    s.year = y;
    s.after = text.mid(at + y.size());
    return s;
}

QDate goMonth(QDate date, int delta, QDate today) { return monthStep(date, delta, today); }

QList<PeekGroup> peekGroups(const Day& day)
{
    // Points into day.items rather than copying, which holds because day outlives the call. Blank
    // rows are dropped first, so they neither start a group nor count as children.
    QList<const Item*> rows;
    for (const Item& it : day.items)
        if (!blank(it.text)) rows.append(&it);
    QList<PeekGroup> out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Item& row = *rows[i];
        if (row.depth != 0) continue; // before the first topic, or a child
        PeekGroup g;
        g.text = row.text.trimmed();
        bool children = false;
        // Takes every row down to the next one at depth 0, however deep it is nested. A note marks
        // the topic as having children but is not counted: two to-dos, one of them done, and a
        // note give 1/2, and notes alone give 0/0.
        for (qsizetype j = i + 1; j < rows.size() && rows[j]->depth >= 1; ++j) {
            children = true;
            if (rows[j]->note) continue;
            g.total += 1;
            if (rows[j]->done) g.done += 1;
        }
        // A topic with no rows under it is a to-do itself and counts as 0/1 or 1/1.
        if (!children && !row.note) {
            g.total = 1;
            g.done = row.done ? 1 : 0;
        }
        out.append(g);
    }
    return out;
}

// first is filled for each layer, also on an empty day. The other fields of a layer stay at their
// defaults when it has nothing to show, and PeekCard reads that from session, bar and the empty
// lists.
PeekModel peekModel(const Day& day, Layer layer, QDate today, int kcalGoal)
{
    const AppLocalizations& l = l10n();
    const QColor violetDark(0x4B, 0x2F, 0xD6);
    PeekModel m;
    m.date = day.date;
    m.layer = layer;
    const QString name = weekdayName(day.date.dayOfWeek());
    m.eyebrow = (day.date == today ? l.monthPeekToday(name) : name).toUpper();
    m.dateText = dayMonthShort(day.date);
    m.firstColor = violetDark;
    switch (layer) {
    case Layer::food: {
        const FoodDay food = blank(day.food) ? FoodDay{} : parsedFood(day.food);
        if (food.meals.isEmpty()) {
            m.first = l.monthNoFood();
            break;
        }
        // The goal is the divisor, so it must not be zero. 1650 of 2200 gives 75, and the
        // percentage may exceed 100.
        m.first = l.monthKcalOfGoal(number(food.kcal), int(roundDiv(food.kcal * 100, kcalGoal)));
        m.firstColor = QColor(0x0B, 0x5A, 0x35);
        QList<Meal> meals = food.meals;
        // The sort is stable, so meals with the same key keep the order they were written in.
        std::stable_sort(meals.begin(), meals.end(), [](const Meal& a, const Meal& b) { return a.key < b.key; });
        for (const Meal& meal : meals) {
            PeekMeal pm;
            pm.key = meal.key;
            QStringList names;
            for (const FoodItem& it : meal.items) {
                names << it.name;
                pm.kcal += it.kcal.value_or(0);
            }
            pm.names = names.join(QStringLiteral(", "));
            m.meals.append(pm);
        }
        break;
    }
    case Layer::training: {
        const DayTraining t = readTraining(day);
        if (!t.has) {
            m.first = blank(day.training) ? l.monthNoTraining() : l.monthPeekRest();
            break;
        }
        const Session& s = t.session;
        const int n = int(s.exercises.size());
        const std::optional<qint64> minutes = s.totalMinutes();
        m.first = minutes ? l.monthExercisesMinutes(n, int(*minutes)) : l.monthExercises(n);
        m.session = true;
        m.kind = kindName(s.title);
        // Eight exercises give six rows and a more line for the other 2.
        for (int i = 0; i < n && i < 6; ++i) {
            const Exercise& e = s.exercises[i];
            PeekExercise pe;
            pe.name = e.name;
            if (!e.sets.isEmpty()) pe.summary = setsSummary(e);
            else if (e.timed()) pe.summary = extentSummary(e);
            // An exercise without sets to do passes as done, since 0 >= 0.
            pe.allDone = e.done() >= e.total();
            m.exercises.append(pe);
        }
        if (n > 6) m.more = l.monthMore(n - 6);
        break;
    }
    case Layer::todos: {
        const auto [done, total] = day.counts();
        // Leaves before the division below, and bar stays false.
        if (total < 1) {
            m.first = l.monthPeekNoTodos();
            break;
        }
        m.bar = true;
        m.fraction = double(done) / double(total);
        m.first = l.monthPeekDone(done, total);
        m.groups = peekGroups(day).mid(0, 5);
        break;
    }
    }
    return m;
}

MonthHeader monthHeader(QDate date, QDate today)
{
    MonthHeader h;
    h.days = daysIn(date.year(), date.month());
    // Numbers the months in one row, so that December and the next January differ by 1 and a plain
    // comparison orders them across years.
    const int shown = date.year() * 12 + date.month();
    const int now = today.year() * 12 + today.month();
    if (shown == now) {
        h.current = today.day();
        h.subtitle = l10n().yearDayOf(today.day(), h.days);
    } else {
        // WideTicks darkens the ticks before current. One past the last tick darkens the whole
        // strip, and 0 leaves it pale, with no tick highlighted in either case.
        h.current = shown < now ? h.days + 1 : 0;
        h.subtitle = l10n().monthDays(h.days);
    }
    h.title = monthTitle(date.year(), date.month());
    return h;
}

// A dot is 9 px and a gap 3 px, and the last dot needs no gap, hence the + 3. A width of 57 holds
// 5 dots and 56 holds 4.
int dotsThatFit(qreal w) { return qBound(1, int(std::floor((w + 3) / 12)), 10); }

namespace {

// Reads date, today, layer and goal from m, so monthModel must set those before the first call. A
// day with nothing for the layer keeps Body::none.
WideCell wideCell(const Day& day, QDate date, const MonthModel& m, double stagger)
{
    WideCell c;
    c.date = date;
    c.outside = date.month() != m.date.month() || date.year() != m.date.year();
    c.today = date == m.today;
    c.selected = date == m.date;
    c.stagger = stagger;
    const DayTraining t = readTraining(day);
    c.badge = t.has && m.layer != Layer::food;
    c.planned = t.has && !t.trained;
    switch (m.layer) {
    case Layer::food: {
        const FoodDay food = parsedFood(day.food);
        if (food.meals.isEmpty()) break;
        c.body = WideCell::Body::food;
        c.kcal = food.kcal;
        c.fill = qBound(0.0, double(food.kcal) / double(m.goal), 1.0);
        c.band = kcalBand(food.kcal, m.goal);
        break;
    }
    case Layer::training:
        if (t.rest) {
            c.body = WideCell::Body::rest;
            c.text = l10n().monthRest();
        } else if (t.has) {
            c.body = WideCell::Body::session;
            c.text = kindName(t.session.title);
            const std::optional<qint64> minutes = t.session.totalMinutes();
            // The tag gives the length when one is known, else the number of exercises.
            c.tag = minutes ? l10n().monthMinutesShort(int(*minutes))
                            : l10n().monthExercisesShort(int(t.session.exercises.size()));
        }
        break;
    case Layer::todos: {
        const QStringList tops = topics(day);
        const QList<const Item*> todos = todosOf(day);
        if (tops.isEmpty() && todos.isEmpty()) break;
        c.body = WideCell::Body::todos;
        if (!tops.isEmpty()) c.text = tops.first();
        for (qsizetype i = 0; i < todos.size() && i < 10; ++i) c.dots.append(todos[i]->done);
        break;
    }
    }
    return c;
}

} // namespace

MonthModel monthModel(Store& store, QDate date, Layer layer, int kcalGoal, QDate today, bool wide)
{
    MonthModel m;
    m.date = date;
    m.today = today;
    m.layer = layer;
    m.goal = effectiveKcalGoal(kcalGoal);
    const QDate first(date.year(), date.month(), 1);
    m.days = daysIn(date.year(), date.month());
    // Qt counts Monday as 1, so lead is the number of cells before the 1st.
    m.lead = first.dayOfWeek() - 1;
    // Adding 6 rounds the division up. A 31-day month that starts on a Saturday has a lead of 5,
    // and (5 + 31 + 6) / 7 gives 6 rows.
    m.rows = (m.lead + m.days + 6) / 7;
    m.totals = monthTotals(store, date.year(), date.month());
    m.texts = monthTotalTexts(m.totals);
    m.header = monthHeader(date, today);
    if (wide) {
        for (int j = 0; j < m.rows; ++j)
            for (int k = 0; k < 7; ++k) {
                // Negative offsets reach into the month before: with a lead of 5 the first cell
                // lies five days before the 1st.
                const QDate d = addDays(first, j * 7 + k - m.lead);
                // The stagger grows along the diagonal from 0 at the top left to 1 at the bottom
                // right, where j + k is (rows - 1) + 6. The swap animations rely on that range.
                m.cells.append(wideCell(store.day(d), d, m, double(j + k) / double(m.rows + 5)));
            }
    }
    m.peek = peekModel(store.day(date), layer, today, m.goal);
    return m;
}

} // namespace kirro
