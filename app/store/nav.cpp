/*
 * Holds what the app is showing and works out the dates its pages step to. Changes to a Nav go
 * through go(), setPopover(), push() and pop(), which update the fields first and then emit
 * changed(), so a listener reads the new state through the getters. Pushed pages form a stack
 * beside the current screen, and popping one hands its answer to the callback given with it. The
 * page reporter is shared by all Nav objects of the process.
 */
#include "store/nav.h"

#include "base/clock.h"
#include "store/journal.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace kirro {

namespace {
// Indexed by the enum's value, so names and enumerators must keep the same order, and the loop
// bound in screenFromName() must match their number. The same holds for the layers below.
const char* const kScreens[] = {"week", "month", "year", "trends", "training", "food", "settings"};
const char* const kLayers[] = {"todos", "training", "food"};

std::function<void(const QString&)>& reporter()
{
    static std::function<void(const QString&)> r;
    return r;
}
} // namespace

QString screenName(Screen s) { return QString::fromLatin1(kScreens[int(s)]); }

std::optional<Screen> screenFromName(const QString& name)
{
    for (int i = 0; i < 7; ++i)
        if (name == QLatin1String(kScreens[i])) return Screen(i);
    return std::nullopt;
}

QString layerName(Layer l) { return QString::fromLatin1(kLayers[int(l)]); }

std::optional<Layer> layerFromName(const QString& name)
{
    for (int i = 0; i < 3; ++i)
        if (name == QLatin1String(kLayers[i])) return Layer(i);
    return std::nullopt;
}

// With a zone the date can differ from the one written: "2024-01-01T00:30+02:00" is 22:30 UTC on
// the day before and gives 2023-12-31. Without a zone the written date is returned unchanged. The
// dashes are optional, so "20240115" works too.
std::optional<QDate> parseIsoDate(const QString& text)
{
    // Date, optional time (hours, then optional minutes, seconds and a
    // fraction), optional zone only after a time; the whole text must match.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const QDate date(year, month, day);
    // Out-of-range fields are rejected rather than rolled over.
    if (!date.isValid() || date.month() != month || date.day() != day) return std::nullopt;
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // Hour 24 and second 60 are refused. The fraction is matched but not used, as it cannot change
    // the date.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (m.captured(8).isEmpty()) return date; // local time: its own calendar date
    // Stays 0 for "Z", which has no sign group.
    int offsetMinutes = 0;
    if (!m.captured(9).isEmpty()) {
        const int zh = m.captured(10).toInt();
        const int zm = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (zh > 23 || zm > 59) return std::nullopt;
        offsetMinutes = (zh * 60 + zm) * (m.captured(9) == "-" ? -1 : 1);
    }
    QDateTime utc(date, QTime(hour, minute, second), QTimeZone::utc());
    // The written time is UTC plus the offset, so the offset is subtracted.
    utc = utc.addSecs(-qint64(offsetMinutes) * 60);
    return utc.date();
}

QDate monthStep(QDate date, int delta, QDate today)
{
    // Stepping from the 1st avoids short months: 31 January plus one month is 1 February.
    const QDate m = QDate(date.year(), date.month(), 1).addMonths(delta);
    if (m.year() == today.year() && m.month() == today.month()) return today;
    return m;
}

QDate stepDate(Screen screen, QDate date, int delta, QDate today)
{
    switch (screen) {
    case Screen::week: return weekStep(date, delta, today);
    case Screen::month: return monthStep(date, delta, today);
    // The 1st exists in every month, whereas 29 February would be invalid in most years.
    case Screen::year: return QDate(date.year() + delta, date.month(), 1);
    // Twelve whole weeks, so the weekday stays the same.
    case Screen::trends: return addDays(date, 84 * delta);
    case Screen::training:
    case Screen::food: return addDays(date, delta);
    case Screen::settings: return addDays(date, 7 * delta);
    }
    return date;
}

Nav::Nav(std::optional<QDate> date, Layer layer, Screen screen, QObject* parent)
    : QObject(parent), screen_(screen), date_(date ? *date : kirro::today()), layer_(layer)
{
}

// Values that cannot be read fall back without an error: the week page, today's date and the
// to-dos layer. The object belongs to parent, or to the caller when parent is null.
Nav* Nav::fromEnvironment(const QProcessEnvironment& env, QObject* parent)
{
    const Screen screen = screenFromName(env.value("TAVELIN_PAGE")).value_or(Screen::week);
    std::optional<QDate> date;
    if (env.contains("TAVELIN_DATE")) date = parseIsoDate(env.value("TAVELIN_DATE"));
    const Layer layer = layerFromName(env.value("TAVELIN_LAYER")).value_or(Layer::todos);
    auto* nav = new Nav(date, layer, screen, parent);
    nav->popover_ = env.value("TAVELIN_POPOVER") == QLatin1String("1");
    return nav;
}

void Nav::go(Screen screen, std::optional<QDate> date, std::optional<Layer> layer)
{
    // Must come before the assignment, which would make the two screens equal. Date or layer
    // changes on the same page are not reported.
    if (screen != screen_ && reporter()) reporter()(screenName(screen));
    screen_ = screen;
    // An invalid date is ignored and the selected one stays.
    if (date && date->isValid()) date_ = *date;
    if (layer) layer_ = *layer;
    emit changed();
}

void Nav::setDate(QDate date) { go(screen_, date); }

void Nav::today() { setDate(kirro::today()); }

void Nav::setPopover(bool on)
{
    if (on == popover_) return;
    popover_ = on;
    emit changed();
}

std::optional<Route> Nav::route() const
{
    if (routes_.empty()) return std::nullopt;
    return routes_.back().route;
}

// Serials start at 1 and are not reused after a pop, so 0 means that no page is open and pushing
// the same route twice gives two different numbers.
int Nav::routeSerial() const { return routes_.empty() ? 0 : routes_.back().serial; }

void Nav::push(Route route, std::function<void(bool)> done)
{
    routes_.push_back(Pushed{route, ++serials_, std::move(done)});
    emit changed();
}

void Nav::pop(bool answer)
{
    if (routes_.empty()) return;
    // Taken off before the answer runs, which may push again.
    std::function<void(bool)> done = std::move(routes_.back().done);
    routes_.pop_back();
    // Listeners see the page gone before the callback gets the answer.
    emit changed();
    if (done) done(answer);
}

// Replaces the earlier reporter; an empty function turns reporting off.
void Nav::setScreenReporter(std::function<void(const QString&)> report) { reporter() = std::move(report); }

} // namespace kirro
