/*
 * Turns days of the journal into plain records of text, numbers and colours that widgets copy.
 * weekModel counts the to-dos of the shown week and of the week before, fills seven day buttons
 * from them, then adds the selected day's cards through trainingCard and foodCard. monthGrid lays
 * out whole weeks around a month and asks dayChip for the days inside it. Nothing is kept between
 * calls: the day texts are parsed again each time, and wording is taken from l10n() while
 * building, so a model has to be rebuilt after a language change.
 */
#include "views/week_model.h"

#include "food/food.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/stats.h"
#include "store/store.h"
#include "training/training.h"
#include "training/training_summary.h"

#include <algorithm>

namespace kirro {

namespace {

bool blankText(const QString& s) { return s.trimmed().isEmpty(); }

// A day with training written that is not a rest day.
bool trainingDay(const Day& day) { return !blankText(day.training) && !day.rest(); }

// Without to-dos, "today" wins over "gym", and a day that is neither gets an empty label. With
// to-dos, today makes no difference to the text.
QString dayLabel(const Day& day, Counts c, bool today)
{
    const bool gym = trainingDay(day);
    if (c.second < 1) {
        if (today) return l10n().weekDayTileToday();
        if (gym) return l10n().weekDayTileGym();
        return {};
    }
    if (gym) return l10n().weekDayDoneGym(c.first, c.second);
    return QString::number(c.first) + QLatin1Char('/') + QString::number(c.second);
}

} // namespace

// Doubling both sides makes the integer division round: 1 of 8 gives (200 + 8) / 16 = 13, and 1 of
// 3 gives (200 + 3) / 6 = 33. The products are 64-bit so that large counts can't overflow.
int percentOf(Counts c)
{
    const auto [done, total] = c;
    if (total <= 0) return 0;
    // Whole-number rounding with halves going up (both are never negative).
    return int((qint64(done) * 200 + total) / (qint64(total) * 2));
}

// Steps of 25: 24 gives 0, 25 gives 1, 99 still gives 3, and only 100 or more reaches 4.
int cheerIndex(int percent) { return qBound(0, percent / 25, 4); }

QString cheerText(int percent)
{
    const AppLocalizations& l = l10n();
    switch (cheerIndex(percent)) {
    case 0: return l.weekCheer0();
    case 1: return l.weekCheer25();
    case 2: return l.weekCheer50();
    case 3: return l.weekCheer75();
    default: return l.weekCheer100();
    }
}

QString dayProgressText(Counts c)
{
    if (c.second < 1) return l10n().weekNothingPlanned();
    return l10n().weekDayProgress(c.first, c.second, cheerText(percentOf(c)));
}

// The result is at least 1, which foodCard relies on when it divides by the goal.
int effectiveKcalGoal(int goal) { return goal < 1 ? 2200 : goal; }

QString weekdayDate(QDate date) { return weekdayNumericDate(date); }

TrainingCardModel trainingCard(const Day& day)
{
    TrainingCardModel m;
    if (blankText(day.training)) return m;
    if (isRest(day)) {
        m.kind = TrainingCardModel::Kind::rest;
        m.fill = 1;
        return m;
    }
    m.kind = TrainingCardModel::Kind::session;
    const Session s = parseTraining(day.training);
    // These sums cover the whole session, including exercises past the three that get a row.
    qint64 planned = 0, done = 0;
    for (const Exercise& e : s.exercises) {
        planned += e.total();
        done += e.done();
    }
    // Without the first test, a session that plans nothing would count as finished, since 0 == 0.
    m.allDone = planned >= 1 && done == planned;
    m.title = kindName(s.title);
    for (qsizetype i = 0; i < s.exercises.size() && i < 3; ++i) {
        const Exercise& e = s.exercises[i];
        m.rows.append({e.name, e.timed() || !e.sets.isEmpty(), int(e.done()), int(e.total())});
    }
    QStringList details;
    // Five exercises give three rows and a "2 more" here.
    if (s.exercises.size() > 3) details << l10n().monthMore(int(s.exercises.size() - 3));
    const std::optional<qint64> minutes = s.totalMinutes();
    // This is also true for a session without exercises, but then planned is 0 and the next test
    // fails.
    const bool setless = std::none_of(s.exercises.begin(), s.exercises.end(),
                                      [](const Exercise& e) { return !e.sets.isEmpty(); });
    if (setless && planned > 0) {
        // Timed exercises have no sets to count: their time and distance
        // say what was done.
        if (minutes) details << l10n().weekMinutes(int(*minutes));
        // Stays unset until an exercise has a distance, so a session without any shows no "0 km".
        std::optional<double> km;
        for (const Exercise& e : s.exercises)
            if (e.km) km = km.value_or(0) + *e.km;
        if (km) details << fmtKm(*km);
    } else if (planned == 0 || (m.allDone && minutes)) {
        // Reached when nothing is planned or when all is done and the time is known. A finished
        // session without a time falls through to the set count.
        if (minutes) details << l10n().weekMinutes(int(*minutes));
    } else {
        details << l10n().weekSetsDone(int(done), int(planned));
    }
    m.details = details.join(QStringLiteral(" · "));
    if (!m.allDone && planned > 0) {
        // Progress is scaled so that the full plan would end at the mark: 3 of 4 sets fill 0.75 ×
        // 0.84 = 0.63 of the card. A finished session fills it whole and has no mark.
        m.fill = double(done) / double(planned) * 0.84;
        m.mark = 0.84;
    } else {
        m.fill = 1;
    }
    return m;
}

FoodCardModel foodCard(const Day& day, int kcalGoal)
{
    FoodCardModel m;
    const FoodDay food = parseFood(day.food);
    if (food.isEmpty || food.meals.isEmpty()) return m;
    m.empty = false;
    QList<Meal> meals = food.meals;
    // The sort is stable, so meals with the same key stay in the order they were written.
    std::stable_sort(meals.begin(), meals.end(), [](const Meal& a, const Meal& b) { return a.key < b.key; });
    // The day's total comes from the parser, so it includes meals that get no row below.
    m.kcal = food.kcal;
    m.goal = effectiveKcalGoal(kcalGoal);
    m.kcalText = l10n().foodKcal(number(m.kcal));
    for (qsizetype i = 0; i < meals.size() && i < 3; ++i) {
        qint64 sum = 0;
        for (const FoodItem& it : meals[i].items) sum += it.kcal.value_or(0);
        m.rows.append({mealTitle(meals[i]), QString::number(sum)});
    }
    // Eating exactly the goal reads as 0 left, not as over.
    m.pill = m.kcal > m.goal ? l10n().weekKcalOver(number(m.kcal - m.goal)) : l10n().weekKcalLeft(number(m.goal - m.kcal));
    // The goal sits at 0.84 of the width, so 1100 of 2200 kcal fills 0.42. Well over the goal this
    // passes 1, and the card clamps it. With that goal the colour changes at 2421, not at 2420.
    m.fill = double(m.kcal) / double(m.goal) * 0.84;
    // Over when above 1.1 × goal, compared in whole numbers.
    m.fillColor = m.kcal * 10 > qint64(m.goal) * 11 ? QColor(0xFF, 0x8F, 0x7A) : QColor(0x8E, 0xE3, 0xB5);
    return m;
}

WeekModel weekModel(Store& store, QDate date, int kcalGoal, QDate today)
{
    WeekModel m;
    m.date = date;
    m.today = today;
    m.id = WeekId::of(date);
    m.monday = m.id.monday();
    m.weeksInYear = WeekId::weeksIn(m.id.year);
    m.weekLine = l10n().weekNumOf(m.id.week, m.weeksInYear);
    // Both years come from the week ids, not from the dates, so around New Year the line follows
    // the year the week is numbered in.
    if (m.id.year != WeekId::of(today).year) m.weekLine += QStringLiteral(" · ") + QString::number(m.id.year);

    const Week& week = store.week(m.id);
    std::array<Counts, 7> now{}, last{};
    for (int i = 0; i < 7; ++i) now[i] = week.days[i].counts();
    {
        const Week& prev = store.week(m.id.add(-1));
        for (int i = 0; i < 7; ++i) last[i] = prev.days[i].counts();
    }
    // On a Wednesday of the current week only Monday to Wednesday of last week count, so a part
    // week isn't measured against a full one. Any other week is compared over 7 days.
    m.comparedDays = WeekId::of(today) == m.id ? today.dayOfWeek() : 7;
    for (int i = 0; i < 7; ++i) {
        m.doneThisWeek += now[i].first;
        if (i < m.comparedDays) m.doneLastWeek += last[i].first;
    }
    m.diff = m.doneThisWeek - m.doneLastWeek;

    const Week& shown = week;
    for (int i = 0; i < 7; ++i) {
        DayButtonModel& b = m.days[i];
        const Day& d = shown.days[i];
        b.date = addDays(m.monday, i);
        b.counts = now[i];
        b.lastWeek = last[i];
        b.today = b.date == today;
        b.selected = b.date == date;
        b.percent = percentOf(now[i]);
        // Left unset for a day without to-dos, which keeps "nothing planned" apart from 0 percent.
        if (last[i].second > 0) b.lastPercent = percentOf(last[i]);
        b.label = dayLabel(d, now[i], b.today);
    }

    // dayOfWeek() runs from 1 for Monday to 7, and is 0 for an invalid date, so date must be valid
    // here.
    const Day& day = shown.days[date.dayOfWeek() - 1];
    m.counts = now[date.dayOfWeek() - 1];
    m.percent = percentOf(m.counts);
    m.title = weekdayDate(date);
    if (date == today) m.title = l10n().monthPeekToday(m.title);
    m.progress = dayProgressText(m.counts);
    m.allDone = m.counts.second > 0 && m.counts.first == m.counts.second;
    m.training = trainingCard(day);
    m.food = foodCard(day, kcalGoal);
    return m;
}

// ---- month grid ------------------------------------------------------------

int daysIn(int year, int month)
{
    // Day 0 of the next month.
    return QDate(year, 1, 1).addMonths(month).addDays(-1).day();
}

// The pointers lead into day.items: use them only while the day lives and its list is unchanged.
QList<const Item*> todosOf(const Day& day)
{
    QList<const Item*> out;
    for (const Item& it : day.items)
        if (!it.note && !blankText(it.text)) out.append(&it);
    return out;
}

std::optional<Chip> dayChip(const Day& day, Layer layer, int kcalGoal)
{
    const QColor ink(0x1E, 0x1B, 0x2E);
    switch (layer) {
    case Layer::food: {
        const FoodDay food = parseFood(day.food);
        if (food.meals.isEmpty()) return std::nullopt;
        const qint64 kcal = food.kcal;
        // Rounded to the nearest hundred in whole numbers first: 1849 becomes 1.8k and 1850
        // becomes 1.9k, while 999 stays as it is.
        const QString text = kcal < 1000 ? QString::number(kcal)
                                         : oneDecimal((kcal + 50) / 100 / 10.0) + QLatin1Char('k');
        QColor fill(0xD6, 0xF7, 0xE5);
        // With a goal of 2000, the chip is pale below 1600, strong green from 1600 to 2200 and
        // coral above.
        if (kcal * 10 > qint64(kcalGoal) * 11) fill = QColor(0xFF, 0x8F, 0x7A);
        else if (kcal * 10 >= qint64(kcalGoal) * 8) fill = QColor(0x3F, 0xBF, 0x7F);
        return Chip{text, fill, ink};
    }
    case Layer::training: {
        // Rest is tested first, so a rest day gets its own chip and isn't parsed as a session.
        if (isRest(day)) return Chip{l10n().monthRestChip(), QColor(0xFF, 0xE3, 0xCF), ink};
        if (!hasTraining(day)) return std::nullopt;
        const Session s = parseTraining(day.training);
        QString text;
        if (const auto minutes = s.totalMinutes()) text = l10n().monthMinutesShort(int(*minutes));
        else text = kindWord(s.title).value_or(l10n().monthGymChip());
        return Chip{text, QColor(0xFF, 0x8A, 0x3D), ink};
    }
    case Layer::todos: {
        const QList<const Item*> todos = todosOf(day);
        if (todos.isEmpty()) return std::nullopt;
        const auto done = std::count_if(todos.begin(), todos.end(), [](const Item* i) { return i->done; });
        const QString text = QString::number(done) + QLatin1Char('/') + QString::number(todos.size());
        if (done == todos.size()) return Chip{text, QColor(0x6D, 0x4A, 0xFF), Qt::white};
        return Chip{text, QColor(0xE3, 0xDB, 0xFF), QColor(0x4B, 0x2F, 0xD6)};
    }
    }
    return std::nullopt;
}

MonthGridModel monthGrid(Store& store, QDate month, QDate selected, Layer layer, int kcalGoal, QDate today)
{
    MonthGridModel m;
    m.month = QDate(month.year(), month.month(), 1);
    const int lead = m.month.dayOfWeek();
    const int days = daysIn(m.month.year(), m.month.month());
    // The cells before the 1st count too, rounded up to whole weeks: 31 days starting on a
    // Saturday give (6 + 31 - 1 + 6) / 7 = 6 rows, 28 days starting on a Monday give 4.
    m.rows = (lead + days - 1 + 6) / 7;
    for (int j = 0; j < m.rows; ++j) {
        for (int k = 0; k < 7; ++k) {
            GridCell c;
            // The first cell is the Monday on or before the 1st: with a Saturday start, lead is 6
            // and the offset is -5.
            c.date = addDays(m.month, j * 7 + k - lead + 1);
            c.outside = c.date.month() != m.month.month() || c.date.year() != m.month.year();
            c.today = c.date == today;
            c.selected = c.date == selected;
            // Runs along the diagonals from 0 at the top left to 1 at the bottom right, whatever
            // the number of rows.
            c.stagger = double(j + k) / double(m.rows + 5);
            if (!c.outside) c.chip = dayChip(store.day(c.date), layer, kcalGoal);
            m.cells.append(c);
        }
    }
    return m;
}

QDate monthAdd(QDate date, int n)
{
    // Going to the 1st before adding keeps the day from being cut to a shorter month's end. A
    // negative n goes back.
    return QDate(date.year(), date.month(), 1).addMonths(n);
}

} // namespace kirro
