/*
 * Turns conversation rows and journal changes into the strings and flags the chat shows. cardModel
 * is where the card helpers meet: it takes its title from cardTitle and its subtitle from
 * cardSubtitle, which joins verbText, dayText and detailText. The details and verbs arrive as
 * fixed English phrases, and one that fits no known form is passed on as it came. The current time
 * is a parameter, so a result depends on its arguments and the active language; the only state
 * kept between calls is the compiled patterns.
 */
#include "assistant/chat_texts.h"

#include "base/clock.h"
#include "base/js_regex.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/journal.h"
#include "training/training_summary.h"

#include <cmath>

namespace kirro {

QString tookText(qint64 ms)
{
    const double s = double(ms) / 1000.0;
    if (ms < 10000) return l10n().chatTookSeconds(oneDecimal(s));
    if (ms < 60000) return l10n().chatTookSeconds(QString::number(qint64(std::round(s))));
    // Rounds to whole seconds before splitting, so the seconds part never reads 60: 119600 ms
    // becomes t = 120, which is 2 minutes and 0 seconds.
    const qint64 t = qint64(std::round(s));
    return l10n().chatTookMinutes(int(t / 60), int(t % 60));
}

int undoRow(const QList<ChatMessage>& rows)
{
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const ChatMessage& m = rows[i];
        // A newer row that does not qualify is passed over and does not end the search, so an
        // older reply can still be the one that offers Undo.
        if (m.fromUser || !m.undoable()) continue;
        const bool serverFailure = m.isError && m.undoToken.has_value();
        if (!m.changes.isEmpty() || serverFailure) return int(i);
    }
    return -1;
}

bool canSend(const QString& text, int photos, bool busy)
{
    return !busy && (!text.trimmed().isEmpty() || photos > 0);
}

Near near(QDate date, const QDateTime& now)
{
    const qint64 hours = (localMidnightMs(date) - localMidnightMs(now.date())) / 3600000;
    // Rounding absorbs the clock change: a 23-hour day gives 23 / 24 = 0.96, which becomes 1,
    // where whole-number division would give 0 and call tomorrow today.
    const double days = std::round(double(hours) / 24.0);
    if (days == 0) return Near::today;
    if (days == 1) return Near::tomorrow;
    if (days == -1) return Near::yesterday;
    return Near::other;
}

QString dayText(QDate date, const QDateTime& now)
{
    switch (near(date, now)) {
    case Near::today: return l10n().chatToday();
    case Near::yesterday: return l10n().chatYesterday();
    case Near::tomorrow: return l10n().chatTomorrow();
    case Near::other: break;
    }
    return weekdayDayMonthShort(date);
}

QString mealText(const QString& text)
{
    const auto key = mealKeyOf(text);
    // Only the meal's own label is replaced. Another word that mealKeyOf also maps to a meal
    // differs from mealLabel here and stays as it was written.
    if (key && text.toLower() == mealLabel(*key).toLower()) return mealName(*key);
    return text;
}

QString detailText(const QString& detail, const QDateTime& now)
{
    static const QRegularExpression moved = jsRegex(QStringLiteral("^moved to (.+)$"));
    static const QRegularExpression from = jsRegex(QStringLiteral("^from (\\d{4}-\\d{2}-\\d{2})$"));
    static const QRegularExpression nowA = jsRegex(QStringLiteral("^now a (note|done|to do)$"));
    static const QRegularExpression onDays = jsRegex(QStringLiteral("^on (\\d+) days?$"));
    const AppLocalizations& t = l10n();
    if (const auto m = moved.match(detail); m.hasMatch()) {
        const QString place = m.captured(1);
        // editFood writes "moved to food" for a row that ends up without a meal, so this word
        // stands for "no meal" and must be caught before it is looked up as one.
        if (place == u"food") return t.chatDetailMovedToFood();
        return t.chatDetailMovedTo(mealText(place));
    }
    if (const auto m = from.match(detail); m.hasMatch()) {
        const QDate date = dateFromIso(m.captured(1));
        // The pattern only counts digits, so 2024-13-40 gets this far. When no valid date comes
        // out, the phrase is returned untouched below.
        if (date.isValid()) {
            QString word;
            switch (near(date, now)) {
            case Near::today: word = QStringLiteral("today"); break;
            case Near::tomorrow: word = QStringLiteral("tomorrow"); break;
            case Near::yesterday: word = QStringLiteral("yesterday"); break;
            case Near::other: word = QStringLiteral("other"); break;
            }
            return t.chatDetailFrom(word, weekdayDayMonthShort(date));
        }
        return detail;
    }
    if (const auto m = nowA.match(detail); m.hasMatch()) return t.chatDetailNow(m.captured(1));
    if (const auto m = onDays.match(detail); m.hasMatch()) {
        bool ok = false;
        const int n = m.captured(1).toInt(&ok);
        // A number too large for int fails the conversion and falls through to the raw phrase.
        if (ok) return t.chatDetailOnDays(n);
    }
    return detail;
}

bool plannedLines(const QStringList& lines)
{
    // Neither a digit nor another bar may come before the first bar: "Squat | 3x10" fits, "Squat
    // 3x10 | easy" does not.
    static const QRegularExpression planned = jsRegex(QStringLiteral("^[^|\\d]*\\|"));
    // Without this an empty list would pass the loop and count as planned.
    if (lines.isEmpty()) return false;
    for (const QString& l : lines)
        if (!planned.match(l).hasMatch()) return false;
    return true;
}

QString verbText(const Change& c)
{
    const AppLocalizations& t = l10n();
    const QString& v = c.verb;
    if (v == u"added") {
        // Has to come before the next test, which also accepts training and would call a plan
        // logged.
        if (c.kind == ChangeKind::training && plannedLines(c.lines)) return t.chatVerbPlanned();
        if (c.kind == ChangeKind::food || c.kind == ChangeKind::training) return t.chatVerbLogged();
        return t.chatVerbAdded();
    }
    if (v == u"changed") return t.chatVerbChanged();
    if (v == u"removed") return t.chatVerbRemoved();
    if (v == u"checked") return t.chatVerbCheckedOff();
    if (v == u"unchecked") return t.chatVerbUnchecked();
    if (v == u"moved") return t.chatVerbMoved();
    if (v == u"renamed") return t.chatVerbRenamed();
    return v;
}

QString cardTitle(const Change& c)
{
    // Food and training titles are looked up by name, while to-do and note titles are returned as
    // they are. An empty title, such as logFood gives for food without a meal, goes to the second
    // switch and gets a general name for its kind.
    if (!c.title.isEmpty()) {
        switch (c.kind) {
        case ChangeKind::food: return mealText(c.title);
        case ChangeKind::training: return kindName(c.title);
        case ChangeKind::todo:
        case ChangeKind::note: return c.title;
        }
    }
    switch (c.kind) {
    case ChangeKind::food: return mealName(MealKey::other);
    case ChangeKind::todo: return l10n().chatKindTodo();
    case ChangeKind::note: return l10n().chatKindNote();
    case ChangeKind::training: return l10n().chatKindTraining();
    }
    return c.title;
}

QString cardSubtitle(const Change& c, const QDateTime& now)
{
    QStringList parts{verbText(c)};
    if (c.date) parts << dayText(*c.date, now);
    if (c.detail) parts << detailText(*c.detail, now);
    return parts.join(QStringLiteral(" · "));
}

ExerciseParts exerciseParts(const QString& line)
{
    // The lazy name ends at the first space that is followed by a digit or a bar. "Bench press 3x8
    // | slow" gives the name "Bench press" and the rest "3x8 | slow", which the bar then splits
    // into sets "3x8" and note "slow".
    static const QRegularExpression split = jsRegex(QStringLiteral("^(.*?)\\s+([\\d|].*)$"));
    const QString trimmed = line.trimmed();
    ExerciseParts p;
    QString rest;
    if (const auto m = split.match(trimmed); m.hasMatch()) {
        p.name = m.captured(1);
        rest = m.captured(2);
    } else {
        // With no such space the whole line is the name, and sets and note stay empty because rest
        // is empty.
        p.name = trimmed;
    }
    const qsizetype bar = rest.indexOf(u'|');
    if (bar < 0) {
        p.sets = rest.trimmed();
    } else {
        p.sets = rest.left(bar).trimmed();
        p.note = rest.mid(bar + 1).trimmed();
    }
    return p;
}

QString amountText(const QString& amount)
{
    // A single letter is enough to fail, so "200g" keeps its form. The plus sign needs at least
    // one character, so an empty amount gets no "×".
    static const QRegularExpression bare = jsRegex(QStringLiteral("^[\\d.½¼¾⅓⅔/ ]+$"));
    return bare.match(amount).hasMatch() ? QStringLiteral("×") + amount : amount;
}

QString macroGrams(double grams)
{
    if (grams >= 10) return QString::number(qint64(std::round(grams)));
    return oneDecimal(grams);
}

CardModel cardModel(const Change& c, bool undone, const QDateTime& now)
{
    CardModel m;
    m.kind = c.kind;
    m.title = cardTitle(c);
    m.subtitle = cardSubtitle(c, now);
    // Set before the food part, which reads it to decide on the macros.
    m.gone = c.verb == u"removed" || undone;
    m.checked = c.verb == u"checked";
    m.before = c.before;
    m.lines = c.lines;
    if (c.kind != ChangeKind::food) return m;

    bool anyKcal = false;
    qint64 kcal = 0;
    std::optional<Macros> macros;
    for (const QString& line : c.lines) {
        FoodItem item = parseItem(line);
        // A line without a figure adds nothing, and anyKcal tells a real total of 0 from having no
        // figure at all.
        if (item.kcal) {
            anyKcal = true;
            kcal += *item.kcal;
        }
        // The sum starts at the first item that has macros; items without them are left out.
        if (item.macros) macros = macros ? *macros + *item.macros : *item.macros;
        m.items << std::move(item);
    }
    if (c.before) m.beforeItem = parseItem(*c.before);
    // The sign follows the verb alone, so an undone addition still shows "+" and relies on gone
    // for its look.
    if (anyKcal && c.verb != u"changed") {
        const QString sign = c.verb == u"removed" ? QStringLiteral("\u2212") : QStringLiteral("+");
        m.kcal = l10n().chatKcal(sign + QString::number(kcal));
    }
    // One item would only repeat its own figures, so a sum needs at least two items, though not
    // each must have macros.
    if (macros && m.items.size() >= 2 && !m.gone) m.macros = macros;
    return m;
}

} // namespace kirro
