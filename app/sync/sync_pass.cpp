// The sync pass: save, push dirty rows in pages, pull until the server has
// no more, and turn every failure into a state.

#include "base/guard.h"
#include "sync/sync.h"
#include "sync/sync_journal.h"
#include "sync/sync_texts.h"
#include "store/db.h"

#include <QUrl>

#include <algorithm>
#include <memory>

namespace kirro {

namespace {

constexpr int kPageRows = 500;
constexpr int kMaxPushRounds = 1000;

} // namespace

// One pass's push.
struct Sync::PushPass {
    quint64 session = 0;
    int rounds = 0;
    int out = 0;
    // Failed, or gone on to pull: answers still on their way are dropped,
    // and their rows stay dirty for the next pass.
    bool ended = false;
    std::any cursor;
    // Nothing read since the cursor (re)started.
    bool fresh = true;
};

void Sync::run()
{
    const quint64 session = session_;
    setState(SyncState::syncing);
    if (!journal_) {
        pullPage(session);
        return;
    }
    try {
        journal_->save();
    } catch (...) {
        passFailed(session, std::current_exception());
        return;
    }
    auto pass = std::make_shared<PushPass>();
    pass->session = session;
    pushMore(pass);
}

void Sync::pushMore(const std::shared_ptr<PushPass>& pass)
{
    const int ahead = std::max(1, journal_->pagesAhead());
    while (!pass->ended && pass->out < ahead && pass->rounds < kMaxPushRounds) {
        auto page = std::make_shared<SyncJournal::PushPage>();
        try {
            *page = journal_->pushPage(kPageRows, pass->cursor);
        } catch (...) {
            pass->ended = true;
            return passFailed(pass->session, std::current_exception());
        }
        if (page->rows == 0) {
            if (pass->out > 0) return;
            // Nothing left past the cursor. A row edited while its page was
            // out is dirty again behind it, so read once more from the start.
            if (pass->fresh) break;
            pass->cursor.reset();
            pass->fresh = true;
            continue;
        }
        pass->fresh = false;
        ++pass->rounds;
        ++pass->out;
        QByteArray body = std::move(page->body);
        send("POST", QStringLiteral("/v1/sync"), std::move(body), [this, pass, page](std::exception_ptr error, OJson) {
            guarded("sync push", [&] {
                --pass->out;
                if (pass->ended) return;
                if (pass->session != session_) {
                    pass->ended = true;
                    return passEnded();
                }
                if (error) {
                    pass->ended = true;
                    return passFailed(pass->session, error);
                }
                try {
                    journal_->pagePushed(*page);
                } catch (...) {
                    pass->ended = true;
                    return passFailed(pass->session, std::current_exception());
                }
                pushMore(pass);
            });
        });
    }
    if (pass->ended || pass->out > 0) return;
    pass->ended = true;
    pullPage(pass->session);
}

// A pull page asked for and, once it is there, its answer.
struct Sync::PullAnswer {
    QString cursor; // the page was asked for from here
    bool arrived = false;
    std::exception_ptr error;
    OJson answer;
    // Set while the pass waits for this page.
    std::function<void()> onArrived;
};

std::shared_ptr<Sync::PullAnswer> Sync::askPullPage(const QString& cursor)
{
    auto page = std::make_shared<PullAnswer>();
    page->cursor = cursor;
    const QString path = QStringLiteral("/v1/sync?since=") + QString::fromLatin1(QUrl::toPercentEncoding(cursor))
        + QStringLiteral("&limit=500");
    call("GET", path, std::nullopt, [page](std::exception_ptr error, OJson answer) {
        page->arrived = true;
        page->error = error;
        page->answer = std::move(answer);
        // A page nobody waits for any more (the pass failed before it came)
        // is dropped.
        if (auto go = std::move(page->onArrived)) go();
    });
    return page;
}

void Sync::pullPage(quint64 session)
{
    QString cursor = QStringLiteral("0");
    try {
        if (journal_) cursor = journal_->meta(QStringLiteral("cursor")).value_or(QStringLiteral("0"));
    } catch (...) {
        passFailed(session, std::current_exception());
        return;
    }
    pulled(session, askPullPage(cursor));
}

void Sync::pulled(quint64 session, std::shared_ptr<PullAnswer> page)
{
    if (!page->arrived) {
        // Weak: the request holds the page until its answer comes.
        page->onArrived = [this, session, weak = std::weak_ptr<PullAnswer>(page)] {
            if (auto p = weak.lock()) pulled(session, std::move(p));
        };
        return;
    }
    guarded("sync pull", [&] {
        if (session != session_) return passEnded();
        if (page->error) return passFailed(session, page->error);
        std::shared_ptr<PullAnswer> next;
        try {
            OJson& answer = page->answer;
            auto rowsIt = answer.find("rows");
            if (rowsIt == answer.end() || !rowsIt->is_array())
                throw AnswerError("The server's answer has no list of rows");
            const size_t pageRows = rowsIt->size();

            std::optional<QString> nextCursor;
            auto c = answer.find("cursor");
            if (c != answer.end() && !c->is_null())
                nextCursor = c->is_string() ? fromStd(c->get<std::string>()) : fromStd(c->dump());
            auto more = answer.find("more");
            const bool moreRows = more != answer.end() && more->is_boolean() && more->get<bool>();
            // The next page is on its way while this one is written. A page
            // that does not move the cursor would be asked for again and again.
            if (moreRows && pageRows > 0 && nextCursor && *nextCursor != page->cursor) next = askPullPage(*nextCursor);

            QList<OJson> rows;
            rows.reserve(qsizetype(pageRows));
            for (OJson& r : *rowsIt) rows.append(std::move(r));
            page->answer = OJson();
            // One bad row must not hold the cursor back for ever: the
            // journal leaves it out and says so (checking each row here
            // as well doubled the checks).
            if (journal_ && !rows.isEmpty())
                skippedRows_ += int(journal_->pull(rows).size());
            else if (!journal_)
                for (const OJson& r : rows) skippedRows_ += Db::pullable(r) ? 0 : 1;
            if (nextCursor && journal_) journal_->setMeta(QStringLiteral("cursor"), *nextCursor);
        } catch (...) {
            return passFailed(session, std::current_exception());
        }
        if (next) return pulled(session, std::move(next));
        lastSync_ = kirro::now();
        error_.reset();
        setState(SyncState::idle);
        passEnded();
    });
}

void Sync::passFailed(quint64 session, std::exception_ptr error)
{
    if (session != session_) return passEnded();
    try {
        std::rethrow_exception(error);
    } catch (const Unauthorized&) {
        signedOutByServer();
    } catch (const ApiError& e) {
        error_ = e.text();
        setState(SyncState::failed);
    } catch (const NetworkError& e) {
        error_ = QString::fromStdString(e.what());
        setState(SyncState::offline);
    } catch (const TimeoutError&) {
        error_ = synctext::serverSlow();
        setState(SyncState::offline);
    } catch (const std::exception& e) {
        error_ = QString::fromStdString(e.what());
        setState(SyncState::failed);
    } catch (...) {
        error_ = QStringLiteral("unknown error");
        setState(SyncState::failed);
    }
    passEnded();
}

} // namespace kirro
