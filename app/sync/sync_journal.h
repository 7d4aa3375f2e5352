#pragma once
// The journal as the sync pass sees it. The app passes the Store's adapter;
// the pass needs nothing else of the journal.

#include "base/json.h"
#include "base/json_large.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <any>
#include <functional>
#include <optional>

namespace kirro {

class SyncJournal {
public:
    virtual ~SyncJournal() = default;
    // Writes pending edits, so they become dirty rows.
    virtual void save() = 0;
    // Up to limit dirty wire rows.
    virtual QList<OJson> dirty(int limit) = 0;
    // In one transaction: clears dirty where id and stamp are still these.
    virtual void pushed(const QList<OJson>& rows) = 0;
    // Up to limit dirty rows as the push's body, {"rows": [...]}.
    struct PushPage {
        QByteArray body;
        qsizetype rows = 0;
        // What the journal needs to clear them.
        std::any keys;
    };
    // By default dirty()'s rows, written out. A journal that can read on
    // past the pages still on their way keeps in cursor where it got to
    // (empty: from the start) and says in pagesAhead() how many may be out.
    virtual PushPage pushPage(int limit, [[maybe_unused]] std::any& cursor)
    {
        QList<OJson> rows = dirty(limit);
        OJson body{{"rows", OJson::array()}};
        OJson& list = body["rows"];
        for (OJson& r : rows) list.push_back(std::move(r));
        PushPage page{dumpLargeJson(body), rows.size(), {}};
        for (qsizetype i = 0; i < rows.size(); ++i) rows[i] = std::move(list[size_t(i)]);
        page.keys = std::move(rows);
        return page;
    }
    virtual int pagesAhead() const { return 1; }
    // pushed() for a page of pushPage().
    virtual void pagePushed(const PushPage& page) { pushed(std::any_cast<const QList<OJson>&>(page.keys)); }
    // Applies pulled wire rows, last writer wins; returns the indexes of
    // the rows it could not take, ill-formed ones (Db::pullable) among
    // them (they are left out, the rest goes in).
    virtual QList<qsizetype> pull(const QList<OJson>& rows) = 0;
    virtual std::optional<QString> meta(const QString& key) = 0;
    virtual void setMeta(const QString& key, const QString& value) = 0;
    virtual void markAllDirty() = 0;
    // The hook every save that wrote rows calls.
    virtual void setOnSaved(std::function<void()> hook) = 0;
};

} // namespace kirro
