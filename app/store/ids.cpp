/*
 * Generates the three text values whose plain string order carries meaning: time-led row ids,
 * fractional sort keys and clock stamps. keyBetween is the core of the sort keys; keysBetween
 * calls it by halving, and resort uses that to fill only the gaps between old keys it can keep.
 * Hlc holds the latest time and counter made or seen: raise() takes in a foreign stamp, which
 * next() then exceeds.
 */
#include "store/ids.h"

#include "base/clock.h"

#include <QList>
#include <QRandomGenerator>
#include <stdexcept>
#include <vector>

namespace kirro {

namespace {
constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr char kBase62[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Stamps keep a 4-digit counter so that text order stays (ms, counter) order.
constexpr int kMaxCounter = 9999;

// The inverse of digit(): values follow ASCII order, so comparing text and comparing digits agree.
// Other characters give -1.
int digitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'Z') return u - 'A' + 10;
    if (u >= 'a' && u <= 'z') return u - 'a' + 36;
    return -1;
}

QChar digit(int v)
{
    return QLatin1Char(kBase62[v]);
}
} // namespace

QString ulid()
{
    QString out(26, QLatin1Char('0'));
    quint64 t = quint64(nowMs());
    for (int i = 9; i >= 0; --i) {
        out[i] = QLatin1Char(kCrockford[t % 32]);
        t /= 32;
    }
    // 80 random bits in one draw from the secure source; 5 bits per digit
    // keeps every digit uniform.
    quint32 bits[3];
    QRandomGenerator::system()->fillRange(bits);
    for (int i = 0; i < 16; ++i) {
        const int at = i * 5;
        // A digit may straddle two 32-bit words: digit 6 starts at bit 30 and takes two bits from
        // bits[0] and three from bits[1].
        const quint64 word = (quint64(bits[at / 32]) | (at / 32 + 1 < 3 ? quint64(bits[at / 32 + 1]) << 32 : 0)) >> (at % 32);
        out[10 + i] = QLatin1Char(kCrockford[word & 31]);
    }
    return out;
}

QString keyBetween(const QString& a, const std::optional<QString>& b)
{
    if (b && !(a < *b)) throw std::invalid_argument((a + QStringLiteral(" is not before ") + *b).toStdString());
    if (a.endsWith(QLatin1Char('0')) || (b && b->endsWith(QLatin1Char('0'))))
        throw std::invalid_argument("a key ends in 0");
    if (b) {
        // a < b guarantees they differ somewhere inside b (a padded with "0").
        qsizetype i = 0;
        while (i < b->size() && (i < a.size() ? a[i] : QLatin1Char('0')) == (*b)[i]) ++i;
        // The common prefix is kept and the rest solved on its own, with a missing digit of a read
        // as 0: "A" and "A1" give "A" plus the key between empty and "1", so "A0V".
        if (i > 0) return b->left(i) + keyBetween(i < a.size() ? a.mid(i) : QString(), b->mid(i));
    }
    const int da = a.isEmpty() ? 0 : digitValue(a[0]);
    const int db = b ? digitValue((*b)[0]) : 62;
    // With room between the first digits one middle digit is enough: no bounds give (0 + 62 + 1) /
    // 2 = 31, "V".
    if (db - da > 1) return QString(digit((da + db + 1) / 2));
    // Neighbouring digits: b's first digit alone is already below b and above a, as "W" lies
    // between "V" and "W5".
    if (b && b->size() >= 2) return QString((*b)[0]);
    // Otherwise a's first digit is kept and the rest goes past a with no upper bound: "V" and "W"
    // give "VV".
    return QString(digit(da)) + keyBetween(a.size() >= 2 ? a.mid(1) : QString(), std::nullopt);
}

QStringList keysBetween(const QString& a, const std::optional<QString>& b, int n)
{
    if (n <= 0) return {};
    if (n == 1) return {keyBetween(a, b)};
    const QString m = keyBetween(a, b);
    // For n = 4: two keys below m, m itself and one above.
    QStringList out = keysBetween(a, m, n / 2);
    out << m;
    out << keysBetween(m, b, n - n / 2 - 1);
    return out;
}

QStringList resort(const QStringList& old)
{
    const qsizetype n = old.size();
    auto valid = [&](qsizetype i) { return !old[i].isEmpty() && !old[i].endsWith(QLatin1Char('0')); };

    // Longest strictly increasing subsequence, patience style. With equal
    // keys the later entry replaces the earlier one in the tails.
    std::vector<qsizetype> tails;
    std::vector<qsizetype> pred(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i) {
        if (!valid(i)) continue;
        const QString& s = old[i];
        qsizetype lo = 0;
        qsizetype hi = qsizetype(tails.size());
        while (lo < hi) {
            const qsizetype mid = (lo + hi) / 2;
            if (old[tails[size_t(mid)]] < s)
                lo = mid + 1;
            else
                hi = mid;
        }
        // Links each entry to the end of the run it extends, so the run can be walked back from
        // its last entry.
        if (lo > 0) pred[size_t(i)] = tails[size_t(lo - 1)];
        if (lo == qsizetype(tails.size()))
            tails.push_back(i);
        else
            tails[size_t(lo)] = i;
    }
    std::vector<bool> kept(size_t(n), false);
    for (qsizetype k = tails.empty() ? -1 : tails.back(); k >= 0; k = pred[size_t(k)]) kept[size_t(k)] = true;

    std::vector<QString> out(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n;) {
        if (kept[size_t(i)]) {
            out[size_t(i)] = old[i];
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && !kept[size_t(j)]) ++j;
        const QString lower = i == 0 ? QString() : out[size_t(i - 1)];
        const std::optional<QString> upper = j == n ? std::nullopt : std::optional<QString>(old[j]);
        // Each gap of rows without a kept key is filled between its neighbours: for "F", "B", "D"
        // the run "B", "D" stays and the first row gets "6".
        const QStringList keys = keysBetween(lower, upper, int(j - i));
        for (qsizetype k = i; k < j; ++k) out[size_t(k)] = keys[k - i];
        i = j;
    }
    return QStringList(out.begin(), out.end());
}

QString Hlc::next()
{
    const qint64 now = nowMs();
    // When the wall clock stands still or goes back, the counter or a borrowed ms keeps stamps
    // rising.
    if (now > ms_) {
        ms_ = now;
        counter_ = 0;
    } else if (counter_ >= kMaxCounter) {
        // A fifth counter digit would break text order: borrow the next ms.
        ++ms_;
        counter_ = 0;
    } else {
        ++counter_;
    }
    return format(ms_, counter_, node_);
}

void Hlc::raise(std::pair<qint64, int> stamp)
{
    if (stamp.first > ms_ || (stamp.first == ms_ && stamp.second > counter_)) {
        ms_ = stamp.first;
        counter_ = stamp.second;
    }
}

QString Hlc::format(qint64 ms, int counter, const QString& node)
{
    return QStringLiteral("%1-%2-%3")
        .arg(ms, 13, 10, QLatin1Char('0'))
        .arg(counter, 4, 10, QLatin1Char('0'))
        .arg(node);
}

std::pair<qint64, int> Hlc::parse(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    bool ok = false;
    qint64 ms = parts.value(0).toLongLong(&ok);
    if (!ok) ms = 0;
    int counter = parts.size() > 1 ? parts[1].toInt(&ok) : 0;
    if (parts.size() < 2 || !ok) counter = 0;
    return {ms, counter};
}

} // namespace kirro
