#pragma once
// An analytics client that writes each event into a list as
// "name key=value ...", so tests can compare what was reported.

#include "store/analytics.h"

#include <QStringList>

namespace kirro::test {

class RecordingAnalytics final : public AnalyticsClient {
public:
    explicit RecordingAnalytics(QStringList& log) : log_(log) {}
    void setCollectionEnabled(bool) override {}
    void logScreenView(const QString&, const QString&, Fail) override {}
    void logEvent(const QString& name, const QVariantMap& p, Fail) override
    {
        QStringList parts;
        for (auto it = p.begin(); it != p.end(); ++it) parts << it.key() + '=' + it.value().toString();
        log_ << name + ' ' + parts.join(' ');
    }

private:
    QStringList& log_;
};

} // namespace kirro::test
