#pragma once
// A small memo of what a pure function made of a text: pages read the same
// day texts at every refresh, and only the texts that changed are read again.
// One memo per thread, so no lock is taken; it is emptied when full.

#include <QHash>
#include <QString>

namespace kirro {

template <class V>
class TextMemo {
public:
    explicit TextMemo(qsizetype limit) : limit_(limit) {}

    template <class Make>
    V get(const QString& text, Make make)
    {
        const auto it = values_.constFind(text);
        if (it != values_.constEnd()) return *it;
        V v = make(text);
        if (values_.size() >= limit_) values_.clear();
        values_.insert(text, v);
        return v;
    }

private:
    qsizetype limit_;
    QHash<QString, V> values_;
};

} // namespace kirro
