/*
 * Turns a person's body data into daily calorie and protein targets, and reads and writes that
 * data as JSON. Reading fills gaps with defaults and throws on a numeric field of the wrong type.
 * The targets come from weight, height, age and sex, scaled by the activity factor and the aim,
 * then rounded to steps that are easy to read.
 */
#include "store/body.h"

#include "l10n/app_localizations.h"

#include <array>
#include <cmath>

namespace kirro {

namespace {

constexpr std::array<double, 4> kFactors{1.2, 1.375, 1.55, 1.725};

// A number truncated toward zero, the fallback when absent or null, and a
// type error for anything else.
int intOr(const OJson& map, const char* key, int fallback)
{
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) return fallback;
    if (!it->is_number()) throw BodyTypeError(std::string("body.") + key + " is not a number");
    if (it->is_number_integer()) {
        const auto v = it->is_number_unsigned() ? static_cast<long double>(it->get<unsigned long long>())
                                                : static_cast<long double>(it->get<long long>());
        // Clamped before the cast, since converting a value outside the range of int is not
        // reliable: 3000000000 becomes 2147483647. The long double holds signed and unsigned input
        // alike.
        return int(std::clamp<long double>(v, INT32_MIN, INT32_MAX));
    }
    const double d = std::trunc(it->get<double>());
    // A NaN passes through clamp unchanged, so it is handled before the cast to int.
    if (std::isnan(d)) return 0;
    return int(std::clamp<double>(d, INT32_MIN, INT32_MAX));
}

} // namespace

long long roundHalfAway(double v)
{
    return static_cast<long long>(std::round(v));
}

QString aimName(Aim a)
{
    switch (a) {
    case Aim::lose: return QStringLiteral("lose");
    case Aim::keep: return QStringLiteral("keep");
    case Aim::gain: return QStringLiteral("gain");
    }
    // Reached for a value outside the enumeration; it counts as keep, as in the two functions
    // below.
    return QStringLiteral("keep");
}

QString aimPrinted(Aim a)
{
    return QStringLiteral("Aim.") + aimName(a);
}

std::optional<Aim> aimFromName(const QString& name)
{
    for (Aim a : {Aim::lose, Aim::keep, Aim::gain}) {
        if (aimName(a) == name) return a;
    }
    return std::nullopt;
}

double aimKcalShare(Aim a)
{
    switch (a) {
    case Aim::lose: return -0.15;
    case Aim::keep: return 0.0;
    case Aim::gain: return 0.10;
    }
    return 0.0;
}

double aimProteinPerKg(Aim a)
{
    switch (a) {
    case Aim::lose: return 2.0;
    case Aim::keep: return 1.6;
    case Aim::gain: return 1.8;
    }
    return 1.6;
}

QList<Activity> Body::activities()
{
    const AppLocalizations& t = l10n();
    // The order matches kFactors, because Body::activity is an index into both.
    return {
        {t.bodySittingDetail(), kFactors[0], t.bodySitting()},
        {t.bodyLightDetail(), kFactors[1], t.bodyLight()},
        {t.bodyActiveDetail(), kFactors[2], t.bodyActive()},
        {t.bodyVeryActiveDetail(), kFactors[3], t.bodyVeryActive()},
    };
}

double Body::activityFactor(int index)
{
    // at() throws for an index outside 0 to 3; fromJson() clamps the stored value, but a Body
    // filled in by hand is not checked.
    return kFactors.at(size_t(index));
}

Body Body::fromJson(const OJson& map)
{
    Body b;
    auto f = map.find("female");
    // Unlike the numbers, a wrong type here does not throw: anything but true reads as false, and
    // an unknown aim below reads as keep.
    b.female = f != map.end() && f->is_boolean() && f->get<bool>();
    b.age = intOr(map, "age", 30);
    b.height = intOr(map, "height", 170);
    b.weight = intOr(map, "weight", 70);
    b.activity = std::clamp(intOr(map, "activity", 1), 0, 3);
    auto a = map.find("aim");
    if (a != map.end() && a->is_string()) b.aim = aimFromName(fromStd(a->get<std::string>())).value_or(Aim::keep);
    return b;
}

OJson Body::toJson() const
{
    OJson j = OJson::object();
    j["female"] = female;
    j["age"] = age;
    j["height"] = height;
    j["weight"] = weight;
    j["activity"] = activity;
    j["aim"] = toStd(aimName(aim));
    return j;
}

Body Body::copyWith(const Changes& c) const
{
    Body b = *this;
    if (c.activity) b.activity = *c.activity;
    if (c.age) b.age = *c.age;
    if (c.aim) b.aim = *c.aim;
    if (c.female) b.female = *c.female;
    if (c.height) b.height = *c.height;
    if (c.weight) b.weight = *c.weight;
    return b;
}

int Body::kcal() const
{
    // For the default body: 700 + 1062.5 - 150 + 5 = 1617.5, times 1.375 is 2224.06, and keep
    // leaves it so. Divided by 50 that is 44.48, rounded to 44, giving 2200 kcal.
    double s = 10.0 * weight + 6.25 * height;
    s = s - 5.0 * age;
    s = female ? s - 161.0 : s + 5.0;
    s = s * activityFactor(activity);
    s = s * (1.0 + aimKcalShare(aim));
    return int(roundHalfAway(s / 50.0) * 50);
}

int Body::protein() const
{
    // Rounded to steps of 5 g: 70 kg with keep is 112, divided by 5 is 22.4, rounded to 22, giving
    // 110 g.
    return int(roundHalfAway(weight * aimProteinPerKg(aim) / 5.0) * 5);
}

} // namespace kirro
