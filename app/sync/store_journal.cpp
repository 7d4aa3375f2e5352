/*
 * Carries out a sync pass's journal calls on one Store: saving and the saved hook go to the Store
 * itself, rows and meta values to its Db.
 */
#include "sync/store_journal.h"

#include "store/db.h"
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

SyncJournal::PushPage StoreJournal::pushPage(int limit, std::any& cursor)
{
    if (!cursor.has_value()) cursor = Db::PushCursor{};
    // The cursor lives inside the caller's any and is passed by address, so the caller must hand
    // in the same any for each further page.
    Db::PushPage read = store_.db().dirtyPage(limit, std::any_cast<Db::PushCursor>(&cursor));
    PushPage page{std::move(read.body), qsizetype(read.keys.size()), {}};
    page.keys = std::move(read);
    return page;
}

void StoreJournal::pagePushed(const PushPage& page)
{
    // Takes only a page from pushPage(), whose keys hold a Db::PushPage; any other content throws
    // bad_any_cast.
    store_.db().pushed(std::any_cast<const Db::PushPage&>(page.keys));
}

QList<qsizetype> StoreJournal::pull(const QList<OJson>& rows)
{
    QList<qsizetype> skipped;
    store_.db().pull(rows, &skipped);
    return skipped;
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
