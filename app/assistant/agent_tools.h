#pragma once
// The twelve journal tools through which the assistant model reads and
// changes the journal when the app runs the model loop itself. Every writing
// tool checks all of its arguments and finds its targets before it touches a
// day, so a refused call leaves the journal, the snapshots and the change
// list as they were. Answers are English texts for the model.

#include "assistant/ai.h"
#include "base/json.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace kirro {

class Settings;
class Store;
struct Day;

// A wrong call of the model; its message goes back to the model.
struct ToolError : std::runtime_error {
    explicit ToolError(const QString& message) : std::runtime_error(message.toStdString()), message(message) {}
    QString message;
};

struct ToolResult {
    bool error = false;
    QString text;
    bool operator==(const ToolResult&) const = default;
};

struct Tool {
    QString description;
    QString name;
    OJson schema;
    bool write = false;
};

class JournalTools {
public:
    // The food answers compare against the settings' daily goals.
    JournalTools(Store& store, const Settings& settings);

    // The twelve tools, in the order they are sent and matched.
    static const QList<Tool>& catalogue();

    ToolResult run(const QString& name, const OJson& args);
    // Starts a user turn: forgets the last turn's snapshots and changes.
    void begin();
    const QList<Change>& changes() const { return changes_; }
    // The days the turn changed, as it found and as it left them.
    DaySnapshots before() const;
    // Puts back what the turn changed in each day, except in days where one
    // of those texts changed since the turn (by sync or by hand): those are
    // left alone and returned. `put` gets the days that were put back.
    static QList<QDate> restore(Store& store, const DaySnapshots& before, QList<QDate>* put = nullptr);

    QDate today() const;
    // Where "today" is not this machine's (the server runs turns for users
    // in other zones): the user's date.
    void setToday(std::function<QDate()> today) { today_ = std::move(today); }

    static QString dayMarkdown(const Day& day, bool todos = true, bool food = true, bool training = true);
    // Rounded to two decimals, without a trailing point: "150", "0.5", "2.33".
    static QString fmtAmount(double number);

private:
    Day& touch(QDate date);
    void changed(QDate date);
    QString totalsLine(QDate date);

    QString logFood(const OJson& args);
    QString editFood(const OJson& args);
    QString addTodo(const OJson& args);
    QString checkTodo(const OJson& args);
    QString editTodo(const OJson& args);
    QString logTraining(const OJson& args);
    QString editTraining(const OJson& args);
    QString moveTraining(const OJson& args);
    QString renameExercise(const OJson& args);
    QString getDay(const OJson& args);
    QString getRange(const OJson& args);
    QString search(const OJson& args);

    void setFood(QDate date, const QList<QVariantMap>& rows);
    void setTraining(QDate date, const QStringList& lines);

    Store& store_;
    const Settings& settings_;
    QList<std::pair<QDate, DayRecord>> snapshots_;
    QList<Change> changes_;
    std::function<QDate()> today_;
};

} // namespace kirro
