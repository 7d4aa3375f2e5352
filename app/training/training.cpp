#include "training/training.h"

#include "store/js_regex.h"

#include <QSet>

namespace kirro {

namespace {
// Rest words and phrases in every language the grammar reads.
const QSet<QString>& restWords()
{
    static const QSet<QString> words = {
        QStringLiteral("rest"), QStringLiteral("rest day"), QStringLiteral("休息"), QStringLiteral("休息日"),
        QStringLiteral("ruhetag"), QStringLiteral("pause"), QStringLiteral("descanso"),
        QStringLiteral("día de descanso"), QStringLiteral("dia de descanso"), QStringLiteral("repos"),
        QStringLiteral("jour de repos"), QStringLiteral("riposo"), QStringLiteral("giorno di riposo"),
        QStringLiteral("rust"), QStringLiteral("rustdag"), QStringLiteral("odpoczynek"),
        QStringLiteral("dzień odpoczynku"), QStringLiteral("vila"), QStringLiteral("vilodag"),
        QStringLiteral("отдых"), QStringLiteral("день отдыха"), QStringLiteral("відпочинок"),
        QStringLiteral("день відпочинку"), QStringLiteral("休養"), QStringLiteral("休養日"),
        QStringLiteral("休み"), QStringLiteral("휴식"), QStringLiteral("휴식일"), QStringLiteral("쉬는 날"),
    };
    return words;
}
} // namespace

bool isRestLine(const QString& text)
{
    return restWords().contains(jsTrim(text).toLower());
}

} // namespace kirro
