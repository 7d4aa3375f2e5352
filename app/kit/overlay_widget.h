#pragma once
// Dialogs, sheets and menus open on one overlay layer per top-level window:
// a barrier that swallows the pointer and a card that keeps the focus. An
// overlay closes once and reports by callback and signal; nothing runs a
// nested event loop.

#include "kit/motion.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

namespace kirro {

using OverlayResult = std::optional<QVariant>;

struct OverlayOptions {
    // The toolkit's usual modal barrier.
    QColor barrier = QColor(0, 0, 0, 0x8A);
    // A tap on the barrier or Escape closes without a value.
    bool dismissible = true;
    // Dragging the card down far or fast enough closes without a value.
    bool dragToDismiss = false;
    // Entry and exit take this long (the barrier fades, place() sees the progress).
    int motionMs = 0;
    // The card's rectangle in the overlay at entry progress 0..1; by default
    // the card's preferred size centred.
    std::function<QRect(QRect area, QWidget* card, qreal progress)> place;
    // The part of the card that counts as inside it (overlay coordinates);
    // by default the card's rectangle.
    std::function<bool(QPoint)> hit;
};

class Overlay : public QWidget {
    Q_OBJECT
public:
    // Opens card over the top-level window of context.
    static Overlay* open(QWidget* context, QWidget* card, OverlayOptions options = {},
                         std::function<void(const OverlayResult&)> onClosed = {});
    // The overlays open over the window of w, bottom first.
    static QList<Overlay*> openOver(QWidget* w);
    ~Overlay() override;

    QWidget* card() const { return card_; }
    // Closes with a value; later calls (and dismissals) do nothing.
    void closeWith(const QVariant& value);
    void dismiss();
    bool closing() const { return closing_; }
    qreal progress() const { return progress_.value(); }
    qreal dragOffset() const { return drag_; }
    // Places the card again (its preferred size changed) and gives the focus
    // to its first focusable child.
    void relayout();
    void focusFirst();

    // The interface language changed while the overlay is open: the opener's
    // hook puts the card's texts in the new language where the card stands,
    // as a rule by building it again and handing it to setCard. Without a
    // hook, an overlay whose opener is no longer shown (a page built again
    // in the new language) closes: it has no one left to answer.
    void setRetranslate(std::function<void()> hook) { retranslate_ = std::move(hook); }
    // The hook that builds the card again with build.
    void rebuildOnLanguage(std::function<QWidget*()> build);
    void retranslate();
    // Every overlay open over w's window retranslates.
    static void retranslateOver(QWidget* w);
    // Puts card in the place of the one shown (which goes), keeping the
    // focus inside when it was there.
    void setCard(QWidget* card);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* e) override;

private:
    Overlay(QWidget* layer, QWidget* card, OverlayOptions options, std::function<void(const OverlayResult&)> onClosed);
    void finish(const OverlayResult& result);
    bool onCard(QPoint p) const;
    void keepFocus(QWidget* now);
    QList<QWidget*> focusables() const;

    QPointer<QWidget> card_;
    QPointer<QWidget> context_;
    OverlayOptions options_;
    std::function<void()> retranslate_;
    std::function<void(const OverlayResult&)> onClosed_;
    QPointer<QWidget> returnFocus_;
    Anim progress_;
    Anim back_;
    bool closing_ = false;
    bool barrierPress_ = false;
    bool dragging_ = false;
    QPointF dragStart_;
    qreal drag_ = 0;
    qreal velocity_ = 0;
    qint64 lastMoveMs_ = 0;
    qreal lastY_ = 0;
};

// A modal sheet from the bottom of the window: builder's view floated at
// most 480 wide and as high as it asks (up to the window's height), on a
// transparent ground. It closes with a value through the overlay it gets, or
// without one by a tap outside or a drag down.
Overlay* showPhoneSheet(QWidget* context, const std::function<QWidget*(Overlay*)>& builder,
                        std::function<void(const OverlayResult&)> onClosed = {});

} // namespace kirro
