#pragma once
// Body data behind the daily calorie and protein targets.

#include "base/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace kirro {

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
