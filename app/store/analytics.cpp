/*
 * Passes screen views and named events to a replaceable client and keeps its failures away from
 * callers. The factory and the client live in one shared State; until initAnalytics() has made a
 * client, the track functions return without doing anything. Exceptions end in report() and later
 * failures arrive through the warn callback, and both print a line.
 */
#include "store/analytics.h"

#include <QStringList>
#include <cstdio>
#include <exception>

namespace kirro {

namespace {

class NullClient final : public AnalyticsClient {
public:
    void setCollectionEnabled(bool) override {}
    void logScreenView(const QString&, const QString&, Fail) override {}
    void logEvent(const QString&, const QVariantMap&, Fail) override {}
};

struct State {
    // Until setAnalyticsFactory() is called, initAnalytics() makes this client, which accepts
    // events and drops them.
    AnalyticsFactory factory = [] { return std::make_unique<NullClient>(); };
    std::unique_ptr<AnalyticsClient> client;
};

State& state()
{
    static State s;
    return s;
}

void warn(const QString& error)
{
    const QByteArray line = "analytics: " + error.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

template <class F>
void report(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        warn(QString::fromUtf8(e.what()));
    } catch (...) {
        warn(QStringLiteral("unknown error"));
    }
}

} // namespace

void setAnalyticsFactory(AnalyticsFactory factory)
{
    state().factory = std::move(factory);
    // Tracking stops here until initAnalytics() is called again and asks the new factory.
    state().client.reset();
}

bool analyticsOff()
{
    return !qEnvironmentVariableIsEmpty("TAVELIN_DIR");
}

void initAnalytics()
{
    State& s = state();
    if (analyticsOff() || s.client) return;
    report([&] {
        auto c = s.factory();
        if (!c) throw std::runtime_error("no analytics client");
        c->setCollectionEnabled(true);
        // Kept after collection was switched on without an exception. If the factory or that call
        // throws, no client is stored and a later initAnalytics() tries again.
        s.client = std::move(c);
    });
}

bool analyticsActive()
{
    return state().client != nullptr;
}

void trackScreen(const QString& name)
{
    AnalyticsClient* c = state().client.get();
    if (!c) return;
    report([&] { c->logScreenView(name, name, warn); });
}

void track(const QString& name, const QVariantMap& parameters)
{
    AnalyticsClient* c = state().client.get();
    if (!c) return;
    report([&] { c->logEvent(name, parameters, warn); });
}

void trackOnboardingStep(const QString& step)
{
    track(QStringLiteral("onboarding_step"), {{QStringLiteral("step"), step}});
}

void trackOnboardingCompleted(bool work, bool train, bool eat, bool ownAi, bool samples)
{
    // For work and eat without train, the areas parameter becomes "work,eat"; with none chosen it
    // is an empty string.
    QStringList areas;
    if (work) areas << QStringLiteral("work");
    if (train) areas << QStringLiteral("train");
    if (eat) areas << QStringLiteral("eat");
    track(QStringLiteral("onboarding_completed"), {{QStringLiteral("areas"), areas.join(',')},
                                                   {QStringLiteral("ai"), ownAi ? QStringLiteral("own") : QStringLiteral("kirro")},
                                                   {QStringLiteral("samples"), samples}});
}

} // namespace kirro
