#pragma once
// Usage events: screen views and named events for the analytics service.
// There is no such service on this platform, so the client is an interface
// with a do-nothing default; reporting never disturbs the app, and every
// failure only prints one "analytics: " line.

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace kirro {

class AnalyticsClient {
public:
    using Fail = std::function<void(const QString& error)>;
    virtual ~AnalyticsClient() = default;
    virtual void setCollectionEnabled(bool on) = 0;
    // Both return at once; a failure arrives later through fail.
    virtual void logScreenView(const QString& screenName, const QString& screenClass, Fail fail) = 0;
    virtual void logEvent(const QString& name, const QVariantMap& parameters, Fail fail) = 0;
};

// Makes the client; may throw, which initAnalytics prints.
using AnalyticsFactory = std::function<std::unique_ptr<AnalyticsClient>()>;

// The platform's client maker; the default makes a client that drops every
// event. Replacing it drops the current client.
void setAnalyticsFactory(AnalyticsFactory factory);

// On when TAVELIN_DIR is set and not empty (a development data folder).
bool analyticsOff();
// Makes and keeps the client unless analytics is off or a client exists.
void initAnalytics();
bool analyticsActive();
void trackScreen(const QString& name);
void track(const QString& name, const QVariantMap& parameters = {});

// The onboarding's two events.
void trackOnboardingStep(const QString& step);
// areas: the kept ones, written in the order work, train, eat.
void trackOnboardingCompleted(bool work, bool train, bool eat, bool ownAi, bool samples);

} // namespace kirro
