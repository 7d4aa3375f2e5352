#pragma once
// The quick box as a sheet above the page: on wide windows a centred card of
// at most 680 over a dimmed backdrop, on compact ones a card at the bottom.
// It springs in, leaves over 220 ms, closes on Escape or a tap on the
// backdrop, and calls its close action once. Also the pencil button that
// opens it and the dimming wrapper for controls that wait for the sheet.

#include "editor/quick_note_view.h"
#include "kit/fold_widget.h"
#include "kit/motion.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <tuple>

class QGraphicsOpacityEffect;
class QScrollArea;

namespace kirro {

class Overlay;
class NoteSheet;

// The page's handle on the sheet: show() opens it, hide() removes it. The
// page keeps the box; the sheet borrows it while open. onClose runs when the
// sheet has finished closing (Escape, a tap on the backdrop); without one,
// closing hides the sheet.
class QuickOverlay : public QObject {
    Q_OBJECT
public:
    // page: the page content, whose window the sheet covers.
    QuickOverlay(QWidget* page, QuickBox* box, bool centered);
    ~QuickOverlay() override;

    void show();
    void hide();
    bool isShown() const { return sheet_ != nullptr; }

    void setCentered(bool centered);
    bool centered() const { return centered_; }
    void setOnClose(std::function<void()> f) { onClose_ = std::move(f); }

    QuickBox* box() const { return box_; }
    NoteSheet* sheet() const { return sheet_; }

private:
    void closed();
    QPointer<QWidget> page_;
    QPointer<QuickBox> box_;
    QPointer<QWidget> home_;
    QPointer<NoteSheet> sheet_;
    QPointer<Overlay> overlay_;
    bool centered_;
    std::function<void()> onClose_;
};

// The sheet itself: backdrop, card and motion. It covers the window.
class NoteSheet : public QWidget {
    Q_OBJECT
public:
    NoteSheet(bool centered, std::function<void()> onClose, QWidget* content, QWidget* parent = nullptr);
    ~NoteSheet() override;

    void setCentered(bool centered);
    bool centered() const { return centered_; }
    // Starts closing; later calls do nothing. The close action runs once
    // the motion has ended, if the sheet is still there.
    void close();
    bool closing() const { return closing_; }
    // 0 hidden, 1 shown; passes 1 while the spring settles.
    qreal t() const { return t_.value(); }
    // Where the card lies (at rest), and the scroll area holding the content.
    QRect cardGeometry() const;
    QScrollArea* scroll() const { return scroll_; }
    // True while the card is invisible behind a compact enlarged note.
    bool contentHidden() const;

    // Gives the content back to its owner (the sheet is going).
    QWidget* release();

    // The card's limits in a window of this size.
    static QRect place(QSize window, bool centered, int contentHeight, QMargins cardMargins);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void relayout();
    // Keeps the opaque stand-in under the card's solid middle in place.
    void placeSolid();
    void open();
    void grabCard();
    bool moving() const;
    void watch(QObject* o);
    int contentHeight(int width) const;
    // The note field in view inside the content, if any.
    NoteField* shownField() const;

    bool centered_;
    std::function<void()> onClose_;
    QPointer<QWidget> content_;
    QWidget* frame_;
    QScrollArea* scroll_;
    FoldFloat* fold_ = nullptr;
    Anim t_;
    bool closing_ = false;
    bool opened_ = false;
    bool painting_ = false;
    bool backdropPress_ = false;
    bool relayouting_ = false;
    // The field, its text's height, its cap and the width the last relayout
    // measured: measuring again asks every layout anew, which requests
    // another layout, so it is done only when one of them moved.
    std::tuple<const void*, int, int, int> measured_{};
    QPixmap still_;
    QPointer<QWidget> solid_;
};

// The pencil button that opens the sheet, with a dot while unsaved text
// waits in it.
class QuickButton : public QWidget {
    Q_OBJECT
public:
    QuickButton(std::function<void()> onTap, bool badge, QWidget* parent = nullptr);
    void setOnTap(std::function<void()> f);
    void setBadge(bool badge);
    bool badge() const { return badge_; }
    Press* press() const { return press_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    class Badge;
    std::function<void()> onTap_;
    Press* press_;
    Badge* dot_;
    bool badge_;
};

// The same button handed to the fold's side strip; draws nothing in place.
class QuickAccessory : public StripAccessory {
    Q_OBJECT
public:
    QuickAccessory(std::function<void()> onTap, bool badge, QWidget* parent = nullptr);
    QuickButton* button() const { return button_; }

private:
    QuickButton* button_;
};

// A control that waits: faded to 0.35 and deaf to the pointer while busy.
class Waiting : public QWidget {
    Q_OBJECT
public:
    Waiting(bool busy, QWidget* child, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    qreal opacity() const { return fade_.value(); }
    QWidget* child() const { return child_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void watch(QObject* o);
    void apply();
    QPointer<QWidget> child_;
    QGraphicsOpacityEffect* effect_;
    bool busy_;
    Anim fade_;
};

inline Waiting* waiting(bool busy, QWidget* child) { return new Waiting(busy, child); }

} // namespace kirro
