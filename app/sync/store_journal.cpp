#include "sync/store_journal.h"

#include "store/store.h"

namespace kirro {

void StoreJournal::save()
{
    store_.save();
}

QList<OJson> StoreJournal::dirty(int limit)
{
    return store_.db().dirty(limit);
}

void StoreJournal::pushed(const QList<OJson>& rows)
{
    // Runs in a transaction of its own.
    store_.db().pushed(rows);
}

void StoreJournal::pull(const QList<OJson>& rows)
{
    store_.db().pull(rows);
}

std::optional<QString> StoreJournal::meta(const QString& key)
{
    return store_.db().meta(key);
}

void StoreJournal::setMeta(const QString& key, const QString& value)
{
    store_.db().setMeta(key, value);
}

void StoreJournal::markAllDirty()
{
    store_.db().markAllDirty();
}

void StoreJournal::setOnSaved(std::function<void()> hook)
{
    store_.onSaved = std::move(hook);
}

} // namespace kirro
