/*
 * Gives the tool tests a journal, a fixed day and short helpers to fill days, call tools and read
 * rows back. A test seeds days through the setters, calls a tool by name with JSON text through
 * ok() or fails(), then looks at the answer, the day or tools.changes(). GoogleTest builds a new
 * fixture for each test, so nothing carries over between tests.
 */
#pragma once
// A journal in memory, a clock on Tuesday 2026-10-13 at noon, default goals.

#include "assistant/agent_tools.h"
#include "base/clock.h"
#include "store/settings.h"
#include "store/store.h"

#include <gtest/gtest.h>

namespace kirro::testing {

inline QDate D(const char* iso)
{
    return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

inline OJson J(const char* json)
{
    return OJson::parse(json);
}

class ToolsTest : public ::testing::Test {
protected:
    ToolsTest()
    {
        // Set before begin(), and the day on which calls without a date land.
        clock.setLocal(QDateTime(QDate(2026, 10, 13), QTime(12, 0)));
        tools.begin();
    }

    ToolResult run(const char* name, const char* args) { return tools.run(QString::fromLatin1(name), J(args)); }
    // The answer of a call that must succeed.
    QString ok(const char* name, const char* args)
    {
        // EXPECT, because GoogleTest's ASSERT macros can't be used in a function that returns a
        // value. After a failure the text is still returned for the caller to compare.
        const ToolResult r = run(name, args);
        EXPECT_FALSE(r.error) << name << " " << args << ": " << r.text.toStdString();
        return r.text;
    }
    QString fails(const char* name, const char* args)
    {
        const ToolResult r = run(name, args);
        EXPECT_TRUE(r.error) << name << " " << args << ": " << r.text.toStdString();
        return r.text;
    }

    // A reference into the store: writing through it changes the journal directly, so the setters
    // below follow each write with store.changed() for the week.
    Day& day(const char* iso) { return store.day(D(iso)); }
    void setFood(const char* iso, const char* food)
    {
        day(iso).food = QString::fromUtf8(food);
        store.changed(WeekId::of(D(iso)));
    }
    void setTraining(const char* iso, const char* training)
    {
        day(iso).training = QString::fromUtf8(training);
        store.changed(WeekId::of(D(iso)));
    }
    void setItems(const char* iso, QList<Item> items)
    {
        day(iso).items = std::move(items);
        store.changed(WeekId::of(D(iso)));
    }
    // Rows are built without an id, and depth 0 is the top level.
    static Item todo(const char* text, int depth = 0, bool done = false, bool note = false)
    {
        return Item(QString::fromUtf8(text), {.depth = depth, .done = done, .id = std::nullopt, .note = note});
    }
    // "text|depth|done|note" per row, for comparing outlines in one line.
    QStringList outline(const char* iso)
    {
        QStringList out;
        for (const Item& it : day(iso).items) {
            // A flag that is off leaves its field empty, so an open top-level "Work" reads
            // "Work|0||" and a note at depth 1 "ideas|1||n".
            out << QStringLiteral("%1|%2|%3|%4").arg(it.text).arg(it.depth).arg(it.done ? "x" : "").arg(it.note ? "n" : "");
        }
        return out;
    }

    // Members are built in this order and destroyed in reverse. tools holds on to store and
    // settings, so it has to stay below them.
    FakeClock clock;
    Store store{QString()};
    Settings settings{QString()};
    JournalTools tools{store, settings};
};

} // namespace kirro::testing
