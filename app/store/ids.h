#pragma once
// Row ids (ULIDs), base-62 fractional sort keys and hybrid-logical-clock
// stamps: the three generated values every synced row carries.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace kirro {

// 26 Crockford base-32 characters: 10 for the time in ms, 16 random digits
// from the process's secure random source.
QString ulid();

// Base-62 keys ("0-9A-Za-z") compare as plain text and never end in "0".
// An empty a is the position before every key; no b means no upper bound.
// Throws std::invalid_argument when a is not before b or a key ends in "0".
QString keyBetween(const QString& a, const std::optional<QString>& b);
// n strictly ascending keys between a and b, spread by halving.
QStringList keysBetween(const QString& a, const std::optional<QString>& b, int n);
// New keys for rows in their new display order (empty = none), strictly
// ascending, reusing a longest increasing run of the valid old keys so that
// moving one row changes one key.
QStringList resort(const QStringList& old);

// "<13-digit ms>-<4-digit counter>-<10-char node>"; stamps compare as text.
class Hlc {
public:
    explicit Hlc(QString node) : node_(std::move(node)) {}

    // The next stamp: strictly greater than every stamp this clock made or
    // was raised to.
    QString next();
    // Moves the clock up to (ms, counter) when that is later; never adds 1.
    void raise(std::pair<qint64, int> stamp);

    const QString& node() const { return node_; }
    qint64 lastMs() const { return ms_; }
    int counter() const { return counter_; }

    static QString format(qint64 ms, int counter, const QString& node);
    // (ms, counter); unreadable parts are 0.
    static std::pair<qint64, int> parse(const QString& text);

private:
    QString node_;
    qint64 ms_ = 0;
    int counter_ = 0;
};

} // namespace kirro
