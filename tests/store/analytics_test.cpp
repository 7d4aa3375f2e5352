// Usage events through a recording client.
#include "store/analytics.h"

#include <gtest/gtest.h>

using namespace kirro;

namespace {

// Belongs to the fixture and not to the client, so the counts can be read even when no client was
// made. made counts runs of the factory.
struct Log {
    QStringList events;
    int made = 0;
    bool collecting = false;
};

class Recording final : public AnalyticsClient {
public:
    Recording(Log& log, bool failing) : log_(log), failing_(failing) {}
    void setCollectionEnabled(bool on) override { log_.collecting = on; }
    void logScreenView(const QString& n, const QString& c, Fail fail) override
    {
        // The two calls fail in different ways, this one through the callback and logEvent by
        // throwing, so both paths can be tested.
        if (failing_) return fail(QStringLiteral("quota exceeded"));
        log_.events << QStringLiteral("screen %1/%2").arg(n, c);
    }
    void logEvent(const QString& name, const QVariantMap& p, Fail fail) override
    {
        if (failing_) throw std::runtime_error("offline");
        QStringList parts;
        // QVariantMap iterates in key order, so the text does not depend on the order in which
        // parameters were added.
        for (auto it = p.begin(); it != p.end(); ++it) parts << it.key() + '=' + it.value().toString();
        log_.events << name + ' ' + parts.join(' ');
        (void)fail;
    }

private:
    Log& log_;
    bool failing_;
};

class Analytics : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_ = qgetenv("TAVELIN_DIR");
        // A data folder set on the machine would switch the events off. This only installs a
        // factory; the client is made in initAnalytics.
        qunsetenv("TAVELIN_DIR");
        use(false);
    }
    void TearDown() override
    {
        // The factory from use() captures the fixture, so it must be replaced before the fixture
        // is gone.
        setAnalyticsFactory([] { return std::unique_ptr<AnalyticsClient>(); });
        qputenv("TAVELIN_DIR", old_);
    }
    void use(bool failing)
    {
        setAnalyticsFactory([this, failing] {
            ++log.made;
            return std::make_unique<Recording>(log, failing);
        });
    }
    Log log;
    QByteArray old_;
};

} // namespace

TEST_F(Analytics, EventsCarryTheirNamesAndParameters)
{
    initAnalytics();
    ASSERT_TRUE(log.collecting);
    trackScreen(QStringLiteral("week"));
    trackOnboardingStep(QStringLiteral("areas"));
    // The three true flags give work, eat and samples=true; the two false ones leave out train and
    // give ai=kirro. The second call flips all five, so each area and both ai values appear once.
    trackOnboardingCompleted(true, false, true, false, true);
    trackOnboardingCompleted(false, true, false, true, false);
    EXPECT_EQ(log.events, (QStringList{
                              "screen week/week",
                              "onboarding_step step=areas",
                              "onboarding_completed ai=kirro areas=work,eat samples=true",
                              "onboarding_completed ai=own areas=train samples=false",
                          }));
}

TEST_F(Analytics, DataFolderSwitchesItOffButAnEmptyOneDoesNot)
{
    qputenv("TAVELIN_DIR", "/tmp/dev");
    initAnalytics();
    trackScreen(QStringLiteral("week"));
    EXPECT_EQ(log.made, 0);
    EXPECT_FALSE(analyticsActive());

    qputenv("TAVELIN_DIR", "");
    initAnalytics();
    // The second call keeps the existing client, so made stays at 1.
    initAnalytics();
    trackScreen(QStringLiteral("food"));
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(log.events, QStringList{"screen food/food"});
}

TEST_F(Analytics, WithoutAClientEveryCallIsANoOp)
{
    trackScreen(QStringLiteral("week"));
    track(QStringLiteral("x"));
    // SetUp installed a factory, but without initAnalytics it never runs.
    EXPECT_EQ(log.made, 0);
    EXPECT_TRUE(log.events.isEmpty());
}

TEST_F(Analytics, FailuresPrintOneLineEachAndNeverReachTheCaller)
{
    use(true);
    initAnalytics();
    testing::internal::CaptureStdout();
    trackScreen(QStringLiteral("week"));
    track(QStringLiteral("onboarding_step"), {{"step", "welcome"}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "analytics: quota exceeded\nanalytics: offline\n");

    // A new factory makes the next initAnalytics start over, though a client was already there.
    // When the factory throws, the message is printed and no client is left active.
    setAnalyticsFactory([]() -> std::unique_ptr<AnalyticsClient> { throw std::runtime_error("no config"); });
    testing::internal::CaptureStdout();
    initAnalytics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "analytics: no config\n");
    EXPECT_FALSE(analyticsActive());
}
