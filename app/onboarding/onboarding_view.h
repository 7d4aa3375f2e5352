#pragma once
// The first-run flow on screen: one page per step, switched with a short
// fade and slide, each page updated in place while its step stays.

#include "kit/overlay_widget.h"
#include "onboarding/avatar_crop_view.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/onboarding_kit_view.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace kirro {

class Avatars;
class Settings;
class Store;
class Sync;

// The ten sample stickers of the photo step, five to a row across the
// width; one element for assistive tools.
class SampleStickers : public QWidget {
    Q_OBJECT
public:
    explicit SampleStickers(QWidget* parent = nullptr);
    // How many of the ten pictures could be read.
    int loaded() const;
    // The box of sticker i (0 to 9) at a width.
    static QRectF cell(int i, qreal width);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<QImage> images_;
};

class OnboardingView : public QWidget {
    Q_OBJECT
public:
    // Picks and crops a selfie; the crop dialog by default.
    using PickPhoto = std::function<void(QWidget* context, AvatarCrop::Done done)>;

    OnboardingView(Settings* settings, Store* store, Sync* sync, std::function<void(bool ownAi)> onDone,
                   QWidget* parent = nullptr);
    // For tests: the flow's outside world and the photo pick.
    OnboardingView(Settings* settings, Store* store, OnboardingHooks hooks, PickPhoto pick,
                   std::function<void(bool ownAi)> onDone, QWidget* parent = nullptr);
    ~OnboardingView() override;
    // Starts what the greeting needs before it is built: the decode of its
    // sprite, so the greeting's first frame waits for it as little as it can.
    static void prepare();

    OnboardingFlow& flow() { return *flow_; }
    // The page on screen and its step.
    QWidget* page() const { return page_; }
    OnboardingStep shownStep() const { return shown_; }
    bool transitioning() const { return slide_.running(); }

    // Room kept free above the steps (the window's title area).
    void setTopInset(int px);

    // The selfie pick of the selfie and photo steps.
    void takePhoto();
    // The key Return presses on this step: its first active big key.
    BigKey* mainKey() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void init(std::function<void(bool)> onDone);
    void sync();
    QWidget* makePage(OnboardingStep s);
    StepFrame* frame(OnboardingStep s, const QString& eyebrow, const QString& title, QWidget* body,
                     QList<QWidget*> buttons, std::function<void()> skip = {}, std::optional<QString> lead = std::nullopt,
                     QColor eyebrowColor = argb(palette::deepViolet), std::optional<QString> corner = std::nullopt);
    QWidget* hello();
    QWidget* pick();
    QWidget* demo();
    QWidget* bodyStep();
    QWidget* aimStep();
    QWidget* you();
    QWidget* photo();
    QWidget* account();
    QWidget* done();
    void finishFlow();

    Settings* settings_;
    Store* store_;
    QPointer<Sync> sync_;
    std::unique_ptr<Avatars> avatars_;
    PickPhoto pick_;
    std::unique_ptr<OnboardingFlow> flow_;
    QPointer<QWidget> page_;
    OnboardingStep shown_ = OnboardingStep::hello;
    // Updates the page on screen from the state.
    std::function<void()> refresh_;
    QPixmap leaving_;
    QPixmap arriving_;
    Anim slide_;
    bool syncing_ = false;
    int inset_ = 0;
    bool preloaded_ = false;
};

} // namespace kirro
