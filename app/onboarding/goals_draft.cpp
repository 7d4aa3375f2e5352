/*
 * Derives the calorie and protein goals from body data or from two typed numbers, as exact_
 * decides, and copies them into the settings only in save().
 */
#include "onboarding/goals_draft.h"

#include "store/settings.h"

#include <algorithm>

namespace kirro {

GoalsDraft::GoalsDraft(const Settings& settings, QObject* parent)
    : QObject(parent), kcal_(settings.kcalGoal), protein_(settings.proteinGoal)
{
    if (settings.body) body_ = *settings.body;
    else body_ = Body{settings.defaultAvatar == QLatin1String("f"), 30, 170, 70, 1, Aim::keep};
}

int GoalsDraft::kcalGoal() const { return boundedKcalGoal(exact_ ? kcal_ : body_.kcal()); }
int GoalsDraft::proteinGoal() const { return boundedProteinGoal(exact_ ? protein_ : body_.protein()); }

bool GoalsDraft::overBound() const
{
    return !exact_ && (body_.kcal() > kKcalGoalMax || body_.protein() > kProteinGoalMax);
}

// Worked from the bounded goal: 2000 kcal give 900 / 4 = 225 g of carbs, and 600 / 9, rounded, 67
// g of fat.
int GoalsDraft::carbsGrams() const { return int(roundHalfAway(kcalGoal() * 0.45 / 4)); }
int GoalsDraft::fatGrams() const { return int(roundHalfAway(kcalGoal() * 0.30 / 9)); }

void GoalsDraft::setBody(const Body& body)
{
    body_ = body;
    emit changed();
}

void GoalsDraft::setExact(bool on)
{
    if (on && !exact_) {
        // Read while exact_ is still false, so both come from the estimate; a second
        // setExact(true) skips this and keeps the typed numbers.
        kcal_ = kcalGoal();
        protein_ = proteinGoal();
    }
    exact_ = on;
    emit changed();
}

void GoalsDraft::setNumbers(std::optional<int> kcal, std::optional<int> protein)
{
    kcal_ = std::clamp(kcal.value_or(kcal_), kKcalMin, kKcalMax);
    protein_ = std::clamp(protein.value_or(protein_), kProteinMin, kProteinMax);
    emit changed();
}

void GoalsDraft::save(Settings& settings) const
{
    settings.kcalGoal = kcalGoal();
    settings.proteinGoal = proteinGoal();
    settings.body = body_;
    settings.defaultAvatar = body_.female ? QStringLiteral("f") : QStringLiteral("m");
    settings.save();
}

} // namespace kirro
