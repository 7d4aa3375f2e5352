#pragma once
// The editable draft of the daily calorie and protein targets: body data the
// estimate comes from, or two numbers typed by the user. Nothing reaches the
// settings until save().

#include "store/body.h"

#include <QObject>
#include <optional>

namespace kirro {

class Settings;

class GoalsDraft : public QObject {
    Q_OBJECT
public:
    // The range of typed numbers; the estimate may go past kKcalMax up to
    // the goals' bound (kKcalGoalMax), and beyond that it is cut.
    static constexpr int kKcalMin = 800;
    static constexpr int kKcalMax = 6000;
    static constexpr int kProteinMin = 20;
    static constexpr int kProteinMax = kProteinGoalMax;

    // Reads the settings once; keeps no reference to them.
    explicit GoalsDraft(const Settings& settings, QObject* parent = nullptr);

    const Body& body() const { return body_; }
    bool exact() const { return exact_; }
    int kcal() const { return kcal_; }
    int protein() const { return protein_; }

    // Within the goals' bound: what save() stores.
    int kcalGoal() const;
    int proteinGoal() const;
    // The estimate of a stored body outside the page's ranges went past the
    // goals' bound and was cut to it.
    bool overBound() const;
    // The card's figures: 45% and 30% of the calories.
    int carbsGrams() const;
    int fatGrams() const;

    // Every setter notifies, also when nothing changed.
    void setBody(const Body& body);
    // Entering exact mode starts from the current estimate.
    void setExact(bool on);
    // Both numbers are clamped on every call, also the one not given.
    void setNumbers(std::optional<int> kcal, std::optional<int> protein);

    // Targets, body and default avatar into the settings, then Settings.save;
    // a failed write reaches the caller.
    void save(Settings& settings) const;

signals:
    void changed();

private:
    Body body_;
    bool exact_ = false;
    int kcal_;
    int protein_;
};

} // namespace kirro
