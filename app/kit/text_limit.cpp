/*
 * Compares a document's plain text before and after each change and, when it has outgrown the
 * limit, removes the end of what was inserted. The handler's own removal triggers it again, so
 * both runs share one state.
 */
#include "kit/text_limit.h"

#include "base/guard.h"

#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <utility>

namespace kirro {

void limitLength(QTextDocument* doc, std::function<int()> max, std::function<void(LimitCut)> onCut)
{
    struct State {
        QString text;
        bool cutting = false;
    };
    auto state = std::make_shared<State>();
    state->text = doc->toPlainText();
    QObject::connect(doc, &QTextDocument::contentsChanged, doc,
                     [doc, state, max = std::move(max), onCut = std::move(onCut)] {
        guarded("text limit", [&] {
            QString now = doc->toPlainText();
            if (now == state->text) return;
            const QString before = std::exchange(state->text, now);
            // A text of 12 under a limit of 10 gets room 12, so it can't grow.
            const int room = std::max(max(), int(before.size()));
            if (state->cutting || now.size() <= room) return;
            // What the edit put in: the text between the parts before and
            // after it that stayed as they were.
            const qsizetype shorter = std::min(before.size(), now.size());
            qsizetype head = 0;
            while (head < shorter && before[head] == now[head]) ++head;
            // Stopping at shorter - head keeps the two parts from overlapping: "aa" to "aaa" gives
            // head 2, tail 0, added 1.
            qsizetype tail = 0;
            while (tail < shorter - head && before[before.size() - 1 - tail] == now[now.size() - 1 - tail]) ++tail;
            const int added = int(now.size() - head - tail);
            // With room 5, "abcd" to "abXYZcd" has added 3 and is 2 over: keep is 1, leaving
            // "abXcd".
            int keep = std::max(0, added - int(now.size() - room));
            // Never half a surrogate pair.
            if (keep > 0 && now[head + keep - 1].isHighSurrogate()) --keep;
            QTextCursor c(doc);
            c.joinPreviousEditBlock();
            c.setPosition(int(head) + keep);
            c.setPosition(int(head) + added, QTextCursor::KeepAnchor);
            // Set through endEditBlock, so the nested contentsChanged only stores the cut text as
            // the next baseline.
            state->cutting = true;
            c.removeSelectedText();
            c.endEditBlock();
            state->cutting = false;
            if (onCut) onCut(keep > 0 ? LimitCut::partly : LimitCut::refused);
        });
    });
}

} // namespace kirro
