#pragma once
// The Store as the sync pass's journal.

#include "sync/sync_journal.h"

namespace kirro {

class Store;

class StoreJournal : public SyncJournal {
public:
    explicit StoreJournal(Store& store) : store_(store) {}
    void save() override;
    QList<OJson> dirty(int limit) override;
    void pushed(const QList<OJson>& rows) override;
    PushPage pushPage(int limit, std::any& cursor) override;
    // The server stores one page while the next is read and sent, and the
    // round trips of a slow link overlap.
    int pagesAhead() const override { return 3; }
    void pagePushed(const PushPage& page) override;
    QList<qsizetype> pull(const QList<OJson>& rows) override;
    std::optional<QString> meta(const QString& key) override;
    void setMeta(const QString& key, const QString& value) override;
    void markAllDirty() override;
    void setOnSaved(std::function<void()> hook) override;

private:
    Store& store_;
};

} // namespace kirro
