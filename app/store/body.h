#pragma once
// Body data behind the daily calorie and protein targets.

#include "base/json.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace kirro {

// Age, height and weight: the values the goals page's steppers and typing
// reach. A stored body outside them is kept as it is.
inline constexpr std::array<std::pair<int, int>, 3> kBodyRanges{{{14, 90}, {130, 220}, {35, 200}}};

// The largest daily goals, one bound for every path that stores, reads or
// syncs them (the settings file, the synced rows, the Settings fields, the
// goals page). The estimate is never cut inside the ranges above: its largest
// is 6300 kcal (a man of 14 years, 220 cm, 200 kg, very active, building) and
// 400 g (200 kg, losing fat). A goal over the bound becomes the bound, never
// the default.
inline constexpr int kKcalGoalMax = 6300;
inline constexpr int kProteinGoalMax = 400;
inline int boundedKcalGoal(int v) { return std::clamp(v, 0, kKcalGoalMax); }
inline int boundedProteinGoal(int v) { return std::clamp(v, 0, kProteinGoalMax); }

enum class Aim { lose, keep, gain };

QString aimName(Aim a);
// "Aim.lose" ...
QString aimPrinted(Aim a);
std::optional<Aim> aimFromName(const QString& name);
// Added to 1 and multiplied into the calorie target.
double aimKcalShare(Aim a);
double aimProteinPerKg(Aim a);

struct Activity {
    QString detail;
    double factor;
    QString label;
};

// Thrown by Body::fromJson for a value of the wrong type; the settings
// reader stops at it.
struct BodyTypeError : JsonError {
    using JsonError::JsonError;
};

struct Body {
    bool female = false;
    int age = 30;
    int height = 170;
    int weight = 70;
    int activity = 1;
    Aim aim = Aim::keep;

    struct Changes {
        std::optional<int> activity;
        std::optional<int> age;
        std::optional<Aim> aim;
        std::optional<bool> female;
        std::optional<int> height;
        std::optional<int> weight;
    };

    static Body fromJson(const OJson& map);
    OJson toJson() const;
    Body copyWith(const Changes& c) const;

    int kcal() const;
    int protein() const;

    // Labels from the current catalogue, so built on each use.
    static QList<Activity> activities();
    static double activityFactor(int index);

    friend bool operator==(const Body&, const Body&) = default;
};

// Rounds halves away from zero.
long long roundHalfAway(double v);

} // namespace kirro
