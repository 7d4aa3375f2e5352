/*
 * Checks animations on a fake clock and the message channel between app and host. The animation
 * tests move time by hand, so the expected values follow from the elapsed milliseconds. Tests that
 * need movement hold a MotionOn for their whole scope, as the reduced motion setting is global.
 * The channel tests must run the event loop before a reply can arrive.
 */
#include "platform/host_channel.h"
#include "kit/motion.h"

#include "base/clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kirro;

namespace {
// Turns reduced motion back on at the end of the scope, because the test main sets it for the
// other tests.
struct MotionOn {
    MotionOn() { setReducedMotion(false); }
    ~MotionOn() { setReducedMotion(true); }
};
} // namespace

TEST(Motion, ImplicitTweenShowsFirstTargetThenAnimatesFromShownValue)
{
    MotionOn on;
    FakeClock clock;
    int frames = 0;
    Anim a([&] { ++frames; }, 100, linearCurve());
    EXPECT_EQ(a.value(10), 10); // first build: the target at once
    EXPECT_FALSE(a.running());

    EXPECT_EQ(a.value(20), 10);
    EXPECT_TRUE(a.running());
    clock.advance(48);
    // 48 of 100 ms along a straight line from 10 to 20 is 14.8; the next target restarts the 100
    // ms from there.
    EXPECT_NEAR(a.value(20), 14.8, 1e-9);
    EXPECT_GT(frames, 1);

    // A new target mid-way starts from the shown value, not from the old start.
    a.value(0);
    clock.advance(16);
    EXPECT_NEAR(a.value(0), 14.8 * (1 - 16.0 / 100), 1e-9);
    clock.advance(200);
    EXPECT_EQ(a.value(0), 0);
    EXPECT_FALSE(a.running());
    // The frame clock is shared, so a count left above 0 would carry over into later tests.
    EXPECT_EQ(FrameClock::instance().running(), 0);
}

TEST(Motion, ReducedMotionFinishesAtOnceAndCallsFinished)
{
    FakeClock clock;
    ASSERT_TRUE(reducedMotion()); // the test main turns it on
    int finished = 0;
    Anim a({}, 500, linearCurve());
    a.setOnFinished([&] { ++finished; });
    a.jumpTo(0);
    // jumpTo() above does not count as finishing, so the total of 1 comes from this call alone.
    a.animateTo(1, 500);
    EXPECT_EQ(a.value(), 1);
    EXPECT_FALSE(a.running());
    EXPECT_EQ(finished, 1);
    a.springTo(0);
    EXPECT_EQ(a.value(), 0);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(Motion, SpringOvershootsSettlesAndReversesWithoutJump)
{
    MotionOn on;
    FakeClock clock;
    Anim a;
    a.jumpTo(0);
    a.springTo(1, Spring{1, 320, 24});
    qreal peak = 0;
    for (int i = 0; i < 20; ++i) {
        clock.advance(16);
        peak = std::max(peak, a.value());
    }
    EXPECT_GT(peak, 1.0); // under-damped: overshoots
    // Reversing mid-flight starts from the current value and velocity.
    const qreal here = a.value();
    a.animateTo(0, 170, cubic(0.55, 0.055, 0.675, 0.19));
    EXPECT_EQ(a.value(), here);
    clock.advance(176); // the first frame at or after 170 ms
    EXPECT_EQ(a.value(), 0);

    a.springTo(1);
    clock.advance(3000);
    EXPECT_EQ(a.value(), 1);
    EXPECT_FALSE(a.running());
}

TEST(Motion, CubicCurveOvershootsAndHitsEnds)
{
    const Curve c = cubic(0.2, 1.2, 0.3, 1.0);
    EXPECT_EQ(c(0), 0);
    EXPECT_EQ(c(1), 1);
    qreal peak = 0;
    for (qreal t = 0; t <= 1; t += 0.01) peak = std::max(peak, c(t));
    EXPECT_GT(peak, 1.0);
}

namespace {
void spin()
{
    // Several rounds, since handling one posted event can post another.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}
} // namespace

TEST(HostChannels, UnansweredChannelRepliesNotImplementedLater)
{
    QObject ctx;
    std::optional<ChannelReply> got;
    HostChannel("kirro/icloud").invoke("pull", {}, &ctx, [&](ChannelReply r) { got = r; });
    EXPECT_FALSE(got); // never synchronous
    spin();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->error, kNotImplemented);
}

TEST(HostChannels, HostCallsReachTheAppHandlerAndRepliesReturn)
{
    auto& reg = HostChannels::instance();
    QStringList seen;
    HostChannel(kUpdatesChannel).setMethodCallHandler([&](const QString& m, const QVariant&, ChannelResult reply) {
        seen << m;
        reply({QVariant(true), {}});
        reply({QVariant(false), {}}); // a second reply is dropped
    });
    int replies = 0;
    QObject ctx;
    reg.send(HostChannels::Side::host, kUpdatesChannel, "check", {}, &ctx, [&](ChannelReply r) {
        ++replies;
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.value, QVariant(true));
    });
    spin();
    EXPECT_EQ(seen, QStringList{"check"});
    EXPECT_EQ(replies, 1);

    // A caller that is gone gets no reply.
    auto* gone = new QObject;
    reg.send(HostChannels::Side::host, kUpdatesChannel, "whatsNew", {}, gone, [&](ChannelReply) { ++replies; });
    // The caller is deleted before the loop runs: the handler still sees the call, but its reply
    // has nobody to go to.
    delete gone;
    spin();
    EXPECT_EQ(seen, (QStringList{"check", "whatsNew"}));
    EXPECT_EQ(replies, 1);
    // The handler refers to the local seen, so it must be removed before this test returns.
    HostChannel(kUpdatesChannel).setMethodCallHandler({});
}
