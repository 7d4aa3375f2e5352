#pragma once
// The journal as the sync pass sees it. The app passes the Store's adapter;
// the pass needs nothing else of the journal.

#include "base/json.h"

#include <QList>
#include <QString>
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
    // Applies pulled wire rows, last writer wins; returns the indexes of
    // the rows it could not take (they are left out, the rest goes in).
    virtual QList<qsizetype> pull(const QList<OJson>& rows) = 0;
    virtual std::optional<QString> meta(const QString& key) = 0;
    virtual void setMeta(const QString& key, const QString& value) = 0;
    virtual void markAllDirty() = 0;
    // The hook every save that wrote rows calls.
    virtual void setOnSaved(std::function<void()> hook) = 0;
};

} // namespace kirro
