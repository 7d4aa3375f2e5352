/*
 * Stands in for what a Sync talks to, so a test can run a real pass and then look at the results.
 * SyncRig joins a FakeServer owned by the test, a CountingBridge, an optional MemJournal and a
 * token held in a plain field. In the journal, dirty() hands rows out, pushed() clears their flags
 * and pull() stores incoming rows as clean, all on one map that a test may also edit directly. The
 * hooks let a test step in during those calls.
 */
#pragma once
// Doubles for the sync tests: an in-memory journal with dirty flags and
// last-writer-wins pulls, an iCloud bridge that counts calls, and a Sync
// wired to the fake server.

#include "fake_server.h"
#include "store/db.h"
#include "sync/sync.h"
#include "sync/sync_journal.h"

#include <map>
#include <memory>

namespace kirro::test {

class MemJournal : public SyncJournal {
public:
    struct Entry {
        OJson row;
        bool dirty = true;
    };
    std::map<std::pair<std::string, std::string>, Entry> rows;
    std::map<QString, QString> metas;
    // setOnSaved() only stores this hook; save() does not call it, so a test fires it by hand.
    std::function<void()> onSaved;
    int saves = 0;
    int pulls = 0;
    std::function<void()> beforeSave;
    std::function<void(const QList<OJson>&)> afterDirty;

    // A dirty items row with a stamp made from n.
    void write(const std::string& id, const std::string& text, int n)
    {
        char hlc[40];
        // Stamps are compared as text, so the zero padding keeps their order: n=9 gives 009, below
        // 010 for n=10. This holds for n from 0 to 999.
        std::snprintf(hlc, sizeof hlc, "1734000000%03d-0000-aaaaaaaaaa", n);
        rows[{"items", id}] = Entry{OJson{{"table", "items"}, {"id", id}, {"date", "2024-12-16"}, {"sort", "V"}, {"depth", 0},
                                        {"text", text}, {"done", 0}, {"note", 0}, {"hlc", hlc}, {"deleted", 0}},
            true};
    }
    int dirtyCount() const
    {
        int n = 0;
        for (const auto& [k, e] : rows) n += e.dirty;
        return n;
    }

    void save() override
    {
        ++saves;
        if (beforeSave) beforeSave();
    }
    QList<OJson> dirty(int limit) override
    {
        QList<OJson> out;
        for (const auto& [k, e] : rows) {
            if (out.size() >= limit) break;
            if (e.dirty) out.append(e.row);
        }
        // The batch is already copied, so a hook that changes rows here acts like an edit made
        // while a push is under way.
        if (afterDirty) afterDirty(out);
        return out;
    }
    void pushed(const QList<OJson>& list) override
    {
        for (const OJson& r : list) {
            auto it = rows.find({r["table"].get<std::string>(), r["id"].get<std::string>()});
            // A row written again since dirty() carries another stamp, so it stays dirty and is
            // handed out again.
            if (it != rows.end() && it->second.row["hlc"] == r["hlc"]) it->second.dirty = false;
        }
    }
    QList<qsizetype> pull(const QList<OJson>& list) override
    {
        ++pulls;
        QList<qsizetype> left;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const OJson& r = list[i];
            if (!Db::pullable(r)) {
                // Only rows that cannot be stored are reported, by their index in list; rows
                // skipped below as older are not.
                left << i;
                continue;
            }
            const auto key = std::make_pair(r["table"].get<std::string>(), r["id"].get<std::string>());
            auto it = rows.find(key);
            // On equal stamps the local row stays, dirty flag included.
            if (it != rows.end() && !(it->second.row["hlc"].get<std::string>() < r["hlc"].get<std::string>())) continue;
            rows[key] = Entry{r, false};
        }
        return left;
    }
    std::optional<QString> meta(const QString& key) override
    {
        auto it = metas.find(key);
        if (it == metas.end()) return std::nullopt;
        return it->second;
    }
    void setMeta(const QString& key, const QString& value) override { metas[key] = value; }
    void markAllDirty() override
    {
        for (auto& [k, e] : rows) e.dirty = true;
    }
    void setOnSaved(std::function<void()> hook) override { onSaved = std::move(hook); }
};

class CountingBridge : public SyncBridge {
public:
    int starts = 0, stops = 0, soons = 0, nows = 0;
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void soon() override { ++soons; }
    void now(std::function<void()> done) override
    {
        ++nows;
        if (done) done();
    }
};

// A Sync on the fake server with an injected token store.
struct SyncRig {
    FakeServer* server;
    CountingBridge bridge;
    MemJournal journal;
    std::optional<QString> stored;
    int tokenWrites = 0;
    // Declared after bridge and journal, so it is destroyed before the objects it points to.
    std::unique_ptr<Sync> sync;
    QList<QUrl> opened;

    explicit SyncRig(FakeServer* s, std::optional<QString> token = {}, bool withJournal = true) : server(s), stored(std::move(token))
    {
        sync = std::make_unique<Sync>(
            QStringLiteral("Kirro on test"), &bridge, [this] { return stored; }, [this] { return server->base(); },
            withJournal ? &journal : nullptr,
            [this](const QString& t) {
                ++tokenWrites;
                // An empty token clears the store instead of being kept as an empty string; both
                // count as a write.
                if (t.isEmpty())
                    stored.reset();
                else
                    stored = t;
            });
        sync->setOpener([this](const QUrl& u) {
            opened.append(u);
            return true;
        });
    }
    // Runs a pass and waits for it.
    bool pass()
    {
        bool done = false;
        sync->now([&] { done = true; });
        return waitUntil([&] { return done; });
    }
};

} // namespace kirro::test
