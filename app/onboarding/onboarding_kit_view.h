#pragma once
// The onboarding kit: the step frame with its one- and two-column layouts,
// the progress dots, selectable cards, the stepper row, the big main key, the
// text link, the mascot sprite player, the entrance and bob motions, the
// caret, the check box, the tick row and the badge. They hold no journal
// data and report what the user does through callbacks. This file holds the
// frame, its layouts, the dots and the badge; the other pieces have files of
// their own, included here.

#include "kit/ui_widget.h"
#include "onboarding/onboarding_caret_view.h"
#include "onboarding/onboarding_choice_view.h"
#include "onboarding/onboarding_keys_view.h"
#include "onboarding/onboarding_motion_view.h"
#include "onboarding/onboarding_sprite_view.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace kirro {

// The lead line under a step's title.
TextStyle leadStyle(qreal size = 17);

// Progress bars: the current one three shares wide.
class StepDots : public QWidget {
    Q_OBJECT
public:
    StepDots(int index, int count, QWidget* parent = nullptr);
    void set(int index, int count);
    int index() const { return index_; }
    int count() const { return count_; }
    // The bar boxes for a width, for painting and tests.
    QList<QRectF> bars(qreal width) const;
    QSize sizeHint() const override { return QSize(120, 10); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int index_, count_;
    std::vector<std::unique_ptr<ColorAnim>> colors_;
};

// A yellow pill with short text.
class StepBadge : public QWidget {
    Q_OBJECT
public:
    explicit StepBadge(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

// The two-column layout of wide windows.
class StepSplit : public QWidget {
    Q_OBJECT
public:
    StepSplit(QWidget* start, QWidget* end, QWidget* top, const QList<QWidget*>& buttons, bool flip, QWidget* parent = nullptr);
};

// The one-column layout: content scrolls, buttons pinned below.
class StepFill : public QWidget {
    Q_OBJECT
public:
    StepFill(QWidget* content, QWidget* top, QMargins padding, const QList<QWidget*>& buttons, QWidget* parent = nullptr);
    QScrollArea* scroll() const { return scroll_; }

private:
    QScrollArea* scroll_;
};

// The whole screen of one step: back control, dots, optional Skip, the
// heading and the body, in two columns from 880 px wide, else one.
class StepFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWide = 880;
    struct Parts {
        std::function<void()> onBack;
        std::optional<std::pair<int, int>> dots;
        std::function<void()> skip;
        QString eyebrow;
        QString title;
        QColor eyebrowColor = argb(palette::deepViolet);
        std::optional<QString> lead;
        // The corner sprite's name.
        std::optional<QString> corner;
    };
    StepFrame(Parts parts, QWidget* body, QList<QWidget*> buttons, QWidget* parent = nullptr);
    // The heading texts and the dots may change while the step stays.
    void setHeading(const QString& eyebrow, const QString& title, const std::optional<QString>& lead);
    void setDots(std::optional<std::pair<int, int>> dots);
    void setCorner(const std::optional<QString>& name);

    bool wide() const { return wide_; }
    static qreal wideTitleSize(qreal width);
    QWidget* body() const { return body_; }
    StepDots* dots() const { return dotsView_; }
    TextLink* skipLink() const { return skipLink_; }
    QWidget* backKey() const { return backKey_; }
    TextLabel* titleLabel() const { return title_; }
    Sprite* cornerSprite() const { return corner_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void build(bool wide);
    QWidget* topBar(bool wide);
    Parts parts_;
    QWidget* body_;
    QList<QWidget*> buttons_;
    QWidget* container_ = nullptr;
    bool wide_ = false;
    bool built_ = false;
    QPointer<StepDots> dotsView_;
    QPointer<TextLink> skipLink_;
    QPointer<QWidget> backKey_;
    QPointer<TextLabel> eyebrow_, title_, lead_;
    QPointer<Sprite> corner_;
};

} // namespace kirro
