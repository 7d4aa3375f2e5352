#pragma once
// A seeded random run of several journals that sync with each other, and the
// checks once everyone has synced until nothing moves: the same rows on every
// device, each the highest-stamped version any device ever held, and the same
// weeks as the pages read them.
//
// The transport is a Rig: it owns the devices' Stores and decides what a pass
// is, what offline means and how an answer gets lost.

#include "base/clock.h"
#include "base/json.h"
#include "store/db.h"
#include "store/journal.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kirro::test::converge {

// The driven clock starts on a Tuesday; the run edits days of this week and
// the next.
inline constexpr qint64 kStartMs = 1734430000000LL;
inline constexpr qint64 kAheadMs = 10 * 60 * 1000;

inline const QList<QDate>& dates()
{
    static const QList<QDate> d{QDate(2024, 12, 16), QDate(2024, 12, 17), QDate(2024, 12, 19), QDate(2024, 12, 24)};
    return d;
}

inline QList<WeekId> weeks()
{
    QList<WeekId> out;
    for (const QDate& d : dates())
        if (!out.contains(WeekId::of(d))) out.append(WeekId::of(d));
    return out;
}

// A device's data folder. Every save syncs the file to disk, so the folder
// goes to memory where the system has a memory file system.
inline std::unique_ptr<QTemporaryDir> dataDir()
{
    if (QDir(QStringLiteral("/dev/shm")).exists()) {
        auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/kirro-converge-XXXXXX"));
        if (dir->isValid()) return dir;
    }
    return std::make_unique<QTemporaryDir>();
}

// What a transport gives the run.
class Rig {
public:
    virtual ~Rig() = default;
    virtual int size() const = 0;
    virtual Store& store(int device) = 0;
    // Starts a pass (or joins the one running); done runs when it has ended.
    virtual void pass(int device, std::function<void()> done) = 0;
    // Whether a pass is running or queued.
    virtual bool busy(int device) = 0;
    // How many pulls the device has asked for.
    virtual int pulls(int device) = 0;
    // Whether the last pass ended well.
    virtual bool synced(int device) = 0;
    // Every request of an offline device fails as a network failure would.
    virtual void setOffline(int device, bool offline) = 0;
    // The next request is carried out but its answer never arrives.
    virtual void loseNextAnswer(int device) = 0;
    // Runs the event loop until pred holds; false when it never does.
    virtual bool waitFor(const std::function<bool()>& pred) = 0;
    // After each step: what happens to the medium on its own (files that
    // go missing or turn up in a shared folder).
    virtual void disturb() {}
    // How long a device waits for something missing before going past it.
    virtual qint64 patienceMs() const { return 0; }
};

// Seeds 1..n, n from KIRRO_SYNC_SEEDS when set, else fallback; KIRRO_SYNC_SEED
// replays one seed.
inline std::vector<quint64> seeds(int fallback)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    bool ok = false;
    const quint64 one = env.value(QStringLiteral("KIRRO_SYNC_SEED")).toULongLong(&ok);
    if (ok) return {one};
    int n = env.value(QStringLiteral("KIRRO_SYNC_SEEDS")).toInt(&ok);
    if (!ok || n <= 0) n = fallback;
    std::vector<quint64> out;
    for (int i = 1; i <= n; ++i) out.push_back(quint64(i));
    return out;
}

// Every row a database holds, deleted ones too, as wire rows by (table, id).
using Rows = std::map<std::pair<QString, QString>, OJson>;

inline Rows rowsOf(Db& db)
{
    Rows out;
    for (const QString& table : Db::syncedTables())
        // The table name comes from the fixed list.
        for (const Row& r : db.query(QStringLiteral("SELECT * FROM %1").arg(table)))
            out[{table, r.value(QStringLiteral("id")).toString()}] = Db::wireRow(table, r);
    return out;
}

inline int dirtyRows(Db& db)
{
    int n = 0;
    for (const QString& table : Db::syncedTables())
        n += int(db.query(QStringLiteral("SELECT id FROM %1 WHERE dirty = 1").arg(table)).size());
    return n;
}

// The weeks as the pages read them from the Store.
inline QString pageView(Store& store)
{
    QString out;
    for (const WeekId& w : weeks()) {
        const Week& week = store.week(w);
        out += QStringLiteral("week %1 notes=%2\n").arg(w.toString(), week.notes);
        for (const Day& d : week.days) {
            out += QStringLiteral(" %1 training=%2 food=%3\n").arg(d.date.toString(Qt::ISODate), d.training, d.food);
            for (const Item& i : d.items)
                out += QStringLiteral("  %1%2%3 %4\n")
                           .arg(QString(i.depth, u'>'), i.done ? u"[x]" : u"[ ]", i.note ? u" note" : u"", i.text);
        }
    }
    return out;
}

class RandomRun {
public:
    RandomRun(Rig& rig, quint64 seed, int aheadDevice) : rig_(rig), rng_(seed), ahead_(aheadDevice) {}

    // The whole run; an empty text when every check held.
    std::string go(int steps)
    {
        offlineUntil_.assign(size_t(rig_.size()), -1);
        for (int step = 0; step < steps; ++step) {
            aheadClock();
            const int r = pick(100);
            if (r < 35) {
                for (int n = 1 + pick(3); n > 0; --n) edit(pick(rig_.size()));
            } else if (r < 45) {
                conflict();
            } else if (r < 70) {
                if (!passes(false)) return "a pass never ended at step " + std::to_string(step);
            } else if (r < 78) {
                const int d = pick(rig_.size());
                offlineUntil_[size_t(d)] = step + 5 + pick(25);
                rig_.setOffline(d, true);
            } else if (r < 88) {
                if (!passes(true)) return "a pass never ended at step " + std::to_string(step);
            } else {
                // Save timers, delayed passes and stale weeks fire on their own.
                FakeClock::active()->advance(pick(9000));
                if (!settle()) return "a pass never ended after the clock moved at step " + std::to_string(step);
            }
            FakeClock::active()->advance(pick(700));
            for (int d = 0; d < rig_.size(); ++d)
                if (offlineUntil_[size_t(d)] == step) rig_.setOffline(d, false);
            see();
            rig_.disturb();
        }
        return quiet();
    }

private:
    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng_)); }

    // That device's stamps run ten minutes ahead of the others'.
    void aheadClock()
    {
        if (ahead_ >= 0) rig_.store(ahead_).db().clock().raise({FakeClock::active()->nowMs() + kAheadMs, 0});
    }

    QString text() { return QStringLiteral("t%1").arg(++texts_); }

    void edit(int device)
    {
        if (device == ahead_) aheadClock();
        Store& s = rig_.store(device);
        const QDate date = dates()[pick(int(dates().size()))];
        Day& day = s.day(date);
        const int op = pick(10);
        const int n = int(day.items.size());
        if (op < 3 || n == 0) {
            Item item(text());
            item.note = pick(6) == 0;
            day.items.insert(pick(n + 1), item);
        } else if (op < 5) {
            day.items[pick(n)].text = text();
        } else if (op < 6) {
            Item& i = day.items[pick(n)];
            i.done = !i.done;
        } else if (op < 7) {
            day.items.removeAt(pick(n));
        } else if (op < 8) {
            day.indent(pick(n));
        } else if (op < 9) {
            s.week(WeekId::of(date)).notes = text();
        } else {
            (pick(2) ? day.training : day.food) = text();
        }
        // As the outline does after every edit.
        day.normalize();
        if (pick(3) == 0)
            s.typed(WeekId::of(date));
        else
            s.changed(WeekId::of(date));
        if (pick(4) == 0) s.save();
    }

    // One device deletes a row that another edits.
    void conflict()
    {
        if (rig_.size() < 2) return;
        const int a = pick(rig_.size());
        const int b = (a + 1 + pick(rig_.size() - 1)) % rig_.size();
        const int first = pick(int(dates().size()));
        for (int k = 0; k < int(dates().size()); ++k)
            if (conflict(a, b, dates()[(first + k) % int(dates().size())])) return;
    }

    bool conflict(int a, int b, QDate date)
    {
        Day& da = rig_.store(a).day(date);
        Day& db = rig_.store(b).day(date);
        for (qsizetype i = 0; i < da.items.size(); ++i) {
            const QString uid = da.items[i].uid;
            if (uid.isEmpty()) continue;
            for (Item& other : db.items) {
                if (other.uid != uid) continue;
                if (a == ahead_ || b == ahead_) aheadClock();
                // Which of the two goes first decides which stamp is higher.
                auto remove = [&] {
                    da.items.removeAt(i);
                    da.normalize();
                    rig_.store(a).changed(WeekId::of(date));
                    rig_.store(a).save();
                };
                auto change = [&] {
                    other.text = text();
                    rig_.store(b).changed(WeekId::of(date));
                    rig_.store(b).save();
                };
                if (pick(2)) {
                    remove();
                    change();
                } else {
                    change();
                    remove();
                }
                return true;
            }
        }
        return false;
    }

    // Passes on some devices, one of them edited while its pass is under way;
    // with lose, one device's next answer is lost.
    bool passes(bool lose)
    {
        std::vector<int> chosen;
        for (int d = 0; d < rig_.size(); ++d)
            if (pick(2)) chosen.push_back(d);
        if (chosen.empty()) chosen.push_back(pick(rig_.size()));
        if (lose) rig_.loseNextAnswer(chosen[size_t(pick(int(chosen.size())))]);
        const int editing = chosen[size_t(pick(int(chosen.size())))];
        const int pullsBefore = rig_.pulls(editing);
        int open = 0;
        for (int d : chosen) {
            ++open;
            rig_.pass(d, [&open] { --open; });
        }
        const int when = pick(3);
        if (when == 0) {
            // Under the push, or wherever the requests got to.
            for (int spins = pick(8); spins > 0; --spins) QCoreApplication::processEvents(QEventLoop::AllEvents);
            edit(editing);
        } else if (when == 1) {
            // Once the pull was asked for, before its answer is applied.
            if (!rig_.waitFor([&] { return open == 0 || rig_.pulls(editing) > pullsBefore; })) return false;
            edit(editing);
        }
        return rig_.waitFor([&] { return open == 0; });
    }

    bool settle()
    {
        return rig_.waitFor([&] {
            for (int d = 0; d < rig_.size(); ++d)
                if (rig_.busy(d)) return false;
            return true;
        });
    }

    // Keeps the highest-stamped version of every row any device holds.
    void see()
    {
        for (int d = 0; d < rig_.size(); ++d) {
            for (auto& [key, row] : rowsOf(rig_.store(d).db())) {
                auto it = highest_.find(key);
                if (it == highest_.end() || it->second["hlc"].get<std::string>() < row["hlc"].get<std::string>())
                    highest_[key] = row;
            }
        }
    }

    std::string quiet()
    {
        for (int d = 0; d < rig_.size(); ++d) rig_.setOffline(d, false);
        // Every edit saved, every delayed pass and stale week settled.
        FakeClock::active()->advance(10000);
        if (!settle()) return "a pass never ended after the run";
        // Still: a round of good passes in which no row and no dirty flag
        // changed anywhere.
        std::vector<std::pair<Rows, int>> before;
        // A wait begun in a still round only runs out in the next one.
        const int stillNeeded = rig_.patienceMs() > 0 ? 2 : 1;
        int stillRounds = 0;
        bool still = false;
        for (int round = 0; round < 10 && !still; ++round) {
            // What a device began to wait for in the round before runs out.
            if (const qint64 wait = rig_.patienceMs()) {
                FakeClock::active()->advance(wait + 1000);
                if (!settle()) return "a pass never ended after the waits ran out";
            }
            bool good = true;
            for (int d = 0; d < rig_.size(); ++d) {
                bool done = false;
                rig_.pass(d, [&done] { done = true; });
                if (!rig_.waitFor([&] { return done; })) return "a pass of the quiet round never ended";
                good = good && rig_.synced(d);
            }
            std::vector<std::pair<Rows, int>> now;
            for (int d = 0; d < rig_.size(); ++d) now.emplace_back(rowsOf(rig_.store(d).db()), dirtyRows(rig_.store(d).db()));
            stillRounds = good && now == before ? stillRounds + 1 : 0;
            still = stillRounds >= stillNeeded;
            before = std::move(now);
        }
        if (!still) return "the devices kept changing after ten rounds of passes";
        FakeClock::active()->advance(10000);
        if (!settle()) return "a pass never ended after the quiet round";
        see();

        for (int d = 0; d < rig_.size(); ++d) {
            Db& db = rig_.store(d).db();
            const Rows rows = rowsOf(db);
            for (const auto& [key, row] : highest_) {
                auto it = rows.find(key);
                if (it == rows.end())
                    return "device " + std::to_string(d) + " lacks " + toStd(key.first) + " " + toStd(key.second)
                        + ", highest " + row.dump();
                if (it->second != row)
                    return "device " + std::to_string(d) + " holds " + it->second.dump() + " where the highest is "
                        + row.dump();
            }
            if (rows.size() != highest_.size()) return "device " + std::to_string(d) + " holds rows never seen";
            if (const int n = dirtyRows(db)) return "device " + std::to_string(d) + " keeps " + std::to_string(n) + " dirty rows";
        }
        const QString first = pageView(rig_.store(0));
        for (int d = 1; d < rig_.size(); ++d) {
            const QString view = pageView(rig_.store(d));
            if (view != first)
                return "device " + std::to_string(d) + " reads the weeks as\n" + toStd(view) + "device 0 as\n" + toStd(first);
        }
        return {};
    }

    Rig& rig_;
    std::mt19937_64 rng_;
    int ahead_;
    int texts_ = 0;
    std::vector<int> offlineUntil_;
    std::map<std::pair<QString, QString>, OJson> highest_;
};

} // namespace kirro::test::converge
