#pragma once
// The first-run flow's state and rules, without widgets: the steps and the
// rule that lists them, moving between them (with the step event), the
// chosen areas, the demo's examples, the account step's sign-in and the end.

#include "onboarding/goals_draft.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kirro {

class Settings;
class Store;

enum class OnboardingStep { hello, pick, demo, body, aim, you, photo, account, done };
// The life areas, in the order they are always listed.
enum class Area { work, train, eat };

QString stepName(OnboardingStep s);
QString areaName(Area a);

// One written result of the demo.
struct DemoWritten {
    Area kind;
    QString when;
    QString text;
    QString detail;
    friend bool operator==(const DemoWritten&, const DemoWritten&) = default;
};

struct DemoExample {
    QString label;
    QList<DemoWritten> out;
    QString text;
};

// Today on a Friday, else the next Friday.
QDate comingFriday(QDate today);
// One example per chosen area, then "All" when two or more are chosen.
QList<DemoExample> demoExamples(const QList<Area>& areas, QDate today);

// What the flow asks of the world outside; tests give fakes.
struct OnboardingHooks {
    // The waiting avatar photo exists.
    std::function<bool()> hasPhoto;
    // Sync holds a token.
    std::function<bool()> signedIn;
    // The browser sign-in: done gets nothing on success, else the text to
    // show. May throw when it cannot start.
    std::function<void(std::function<void(std::optional<QString>)>)> signIn;
    // Uploads the waiting photo in the background; failures are ignored.
    std::function<void()> drawWaiting;
};

class OnboardingFlow : public QObject {
    Q_OBJECT
public:
    OnboardingFlow(Settings& settings, Store& store, OnboardingHooks hooks, QObject* parent = nullptr);

    // ---- state ----
    OnboardingStep step() const { return step_; }
    // The chosen areas, in the fixed order work, train, eat.
    QList<Area> areas() const;
    bool has(Area a) const { return areas_.contains(a); }
    int example() const { return example_; }
    bool written() const { return written_; }
    bool samples() const { return samples_; }
    // The sample weeks are written only when the user saw their tick box
    // (on the demo step) and left it on: a returning user who jumps past
    // it gets none.
    bool writesSamples() const { return samples_ && samplesOffered_; }
    bool serverAi() const { return serverAi_; }
    bool signingIn() const { return signingIn_; }
    const std::optional<QString>& error() const { return error_; }
    // The sprite of the area last switched on.
    const std::optional<QString>& corner() const { return corner_; }
    GoalsDraft& draft();
    Settings& settings() const { return settings_; }
    bool hasPhoto() const { return hooks_.hasPhoto && hooks_.hasPhoto(); }
    bool signedIn() const { return hooks_.signedIn && hooks_.signedIn(); }

    // Recomputed on every use.
    QList<OnboardingStep> flow() const;
    // Position of the current step's dot among the dots, and their number.
    std::pair<int, int> dots() const;

    // ---- moving ----
    void go(OnboardingStep step);
    // Saves the draft when leaving the aim step.
    void next();
    void back();
    // A system back request: refused, one step back instead.
    void systemBack() { back(); }
    // Writes the sample weeks (when chosen), marks the app onboarded, reports
    // the completion and calls onDone. A failed write stops it first.
    void finish(bool ownAi);
    std::function<void(bool ownAi)> onDone;

    // ---- changes of the steps ----
    // The last chosen area cannot be switched off.
    void toggleArea(Area a);
    // The demo's chip i: choose it and show its results.
    void chooseExample(int i);
    void writeDemo();
    void setSamples(bool on);
    void setServerAi(bool on);
    void setError(const std::optional<QString>& text);
    // The selected example's index into examples (the last when past the end).
    int selectedExample(int count) const;
    // The account step's main button.
    void signIn();

signals:
    void changed();

private:
    Settings& settings_;
    Store& store_;
    OnboardingHooks hooks_;
    std::unique_ptr<GoalsDraft> draft_;
    OnboardingStep step_ = OnboardingStep::hello;
    QList<Area> areas_{Area::work, Area::train, Area::eat};
    int example_ = 0;
    bool written_ = false;
    bool samples_ = true;
    bool samplesOffered_ = false;
    bool serverAi_ = true;
    bool signingIn_ = false;
    std::optional<QString> error_;
    std::optional<QString> corner_;
};

} // namespace kirro
