#pragma once
// What the chat panel and its change cards show, as plain functions of the
// rows, the change and the clock: the reply-time text, which reply offers
// undo, and every text and rule of a change card.

#include "assistant/ai.h"
#include "food/food.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace kirro {

// "4.2s", "13s", "1m 15s" for a reply that took ms milliseconds.
QString tookText(qint64 ms);

// The row whose reply offers Undo: the newest undoable row that is not the
// user's and has changes, or is an error row with a server undo handle
// (the server changed the journal before it failed); -1 when none.
int undoRow(const QList<ChatMessage>& rows);

// Whether the composer may send: text (trimmed) or photos, and not busy.
bool canSend(const QString& text, int photos, bool busy);

// ---- change cards ---------------------------------------------------------

enum class Near { today, tomorrow, yesterday, other };

// Whole days from now's date to date, by hours between the two midnights
// (a day with a daylight-saving jump stays one day).
Near near(QDate date, const QDateTime& now);
// "Today", "Yesterday", "Tomorrow" or the short weekday, day and month.
QString dayText(QDate date, const QDateTime& now);
// An English meal label (any case) becomes the meal's localized name.
QString mealText(const QString& text);
// The detail phrase of the tools or the server in the user's language.
QString detailText(const QString& detail, const QDateTime& now);
// An added training whose every line has its bar before any number.
bool plannedLines(const QStringList& lines);
QString verbText(const Change& change);
QString cardTitle(const Change& change);
QString cardSubtitle(const Change& change, const QDateTime& now);

// An exercise line split into its name, its sets and its note.
struct ExerciseParts {
    QString name;
    QString sets;
    QString note;
    bool operator==(const ExerciseParts&) const = default;
};
ExerciseParts exerciseParts(const QString& line);

// A food amount, with "×" before a bare count ("×2", "×½", "200g").
QString amountText(const QString& amount);
// Macro grams: whole from 10 up, else one decimal in the locale.
QString macroGrams(double grams);

struct CardModel {
    ChangeKind kind = ChangeKind::food;
    QString title;
    QString subtitle;
    // "+230 kcal", "−230 kcal"; none without a total or for "changed".
    std::optional<QString> kcal;
    // Removed, or the reply was undone: struck lines, grey figure, no macros.
    bool gone = false;
    // To-do boxes filled green with a tick.
    bool checked = false;
    std::optional<QString> before;
    QStringList lines;
    // The food items of lines (and of before), read by the food log.
    QList<FoodItem> items;
    std::optional<FoodItem> beforeItem;
    // Summed macros, when the row shows.
    std::optional<Macros> macros;
};

CardModel cardModel(const Change& change, bool undone, const QDateTime& now);

} // namespace kirro
