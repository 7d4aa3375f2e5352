#pragma once
// The quick box and its text note: the dark card in which a page edits one
// free text of the day (EDIT) or fills it from an earlier day (COPY). The
// embedding page owns the stored text, the draft, the tab and the save and
// discard logic; these views draw and forward. Widgets persist: the page
// keeps them and calls the setters at each of its redraws.

#include "editor/note_highlight.h"
#include "kit/motion.h"
#include "kit/theme.h"

#include <QPointer>
#include <QTextEdit>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <limits>

class QKeyEvent;
class QPainter;
class QVBoxLayout;

namespace kirro {

class LargeNote;
class Overlay;
class Press;
class StrokeIcon;

enum class QuickTab { text, copy };

// A rich-text field on a note's shared document that tracks the input
// method's composing range in its controller and styles itself as the note
// field (white text, yellow caret, placeholder).
class NoteField : public QTextEdit {
    Q_OBJECT
public:
    NoteField(TextController* controller, int minLines, QWidget* parent = nullptr);
    TextController* controller() const { return controller_; }
    void setHint(const QString& hint);
    QString hint() const { return hint_; }
    // True while the empty field shows its hint.
    bool showsHint() const;
    // Runs before the field sees a key (press or shortcut override); true
    // means handled. The embedding page serves its keys here.
    void setKeyHandler(std::function<bool(QKeyEvent*)> handler) { keyHandler_ = std::move(handler); }
    int minLines() const { return minLines_; }
    // The height the field asks for: its content, at least minLines lines.
    int contentHeight() const;
    // At most this tall (a sheet that would outgrow the window); the text
    // scrolls inside, the caret kept in view. Unset by a cap of INT_MAX.
    void setHeightCap(int cap);
    // The height shown: the content's, within the cap.
    int shownHeight() const;
    // Two fields share one document but it has one layout: the field in use
    // lays it out at its own width.
    void claimLayout();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void paintHint(QPainter& p) const;
    TextController* controller_;
    int minLines_;
    int cap_ = std::numeric_limits<int>::max();
    QString hint_;
    std::function<bool(QKeyEvent*)> keyHandler_;
};

// The field's frame: dark fill, yellow focus ring, the corner button.
class NoteArea : public QWidget {
    Q_OBJECT
public:
    NoteArea(TextController* controller, int minLines, const QString& hint, QWidget* corner, QWidget* parent = nullptr);
    NoteField* field() const { return field_; }
    QWidget* corner() const { return corner_; }
    // The focus ring's strength now (0 none, 1 full).
    qreal ring() const { return ring_.value(); }
    // The frame's rectangle (10 px below the top).
    QRectF frameRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placeCorner();
    NoteField* field_;
    QWidget* corner_;
    Anim ring_;
};

// A small square icon button (the enlarge and shrink corners).
class CornerButton : public QWidget {
    Q_OBJECT
public:
    CornerButton(const QString& icon, const QString& tooltip, std::function<void()> onTap, QWidget* parent = nullptr);
    void setOnTap(std::function<void()> f) { onTap_ = std::move(f); }
    bool hovered() const { return hovered_; }
    QSize sizeHint() const override { return QSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QString icon_;
    // Held directly: StrokeIcon has no meta-object, so findChild would match
    // any child widget.
    StrokeIcon* glyph_ = nullptr;
    std::function<void()> onTap_;
    bool hovered_ = false;
};

// A tab label of the quick box.
class ModeLabel : public QWidget {
    Q_OBJECT
public:
    ModeLabel(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setSelected(bool selected);
    void setDot(bool dot);
    bool selected() const { return selected_; }
    bool dot() const { return dot_; }
    QString label() const { return label_; }
    // The underline's current width.
    qreal underlineWidth() const { return bar_.value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void tap();
    QString label_;
    std::function<void()> onTap_;
    bool selected_ = false;
    bool dot_ = false;
    bool hovered_ = false;
    ColorAnim color_;
    Anim bar_;
};

// Holds only its child at the child's natural width.
QWidget* hug(QWidget* child);
// A help line: size 13 in color, 8 px above it.
QWidget* noteHint(const QString& text, QColor color = argb(0xFFCFC8EA));
// The yellow save button with its key cap.
QWidget* smallButton(const QString& label, std::function<void()> onTap, const QString& keyLabel);
// The discard button: an arrow curving back, tooltip "Discard (esc)".
QWidget* undoButton(std::function<void()> onDiscard);
// The key cap text of the save buttons ("⌘↵" with Ctrl for ⌘).
QString saveKeyLabel();

// The text note: the note area, the save and discard row while dirty and
// the help line.
class TextNote : public QWidget {
    Q_OBJECT
public:
    explicit TextNote(TextController* controller, QWidget* parent = nullptr);
    ~TextNote() override;

    TextController* controller() const { return controller_; }
    // The note's field: its focus and keys. The page serves Ctrl+Return and
    // Escape through setKeyHandler.
    NoteField* field() const { return area_->field(); }
    NoteArea* area() const { return area_; }
    void setKeyHandler(std::function<bool(QKeyEvent*)> handler);

    void setDirty(bool dirty);
    bool dirty() const { return dirty_; }
    void setCanSave(std::function<bool()> f) { canSave_ = std::move(f); }
    void setOnChanged(std::function<void(const QString&)> f) { onChanged_ = std::move(f); }
    void setOnSave(std::function<void()> f) { onSave_ = std::move(f); }
    void setOnDiscard(std::function<void()> f) { onDiscard_ = std::move(f); }
    void setSaveLabel(const QString& label);
    void setHint(const QString& hint);
    void setHelp(const QString& help);
    QString saveLabel() const { return saveLabel_; }
    QString help() const { return help_; }

    bool canSave() const { return canSave_ ? canSave_() : dirty_; }
    void save();
    void discard();
    void changed(const QString& text);

    // Opens the enlarged note on the same document; onClosed runs once it
    // has closed.
    void enlarge(std::function<void()> onClosed = {});
    // The enlarged note's card while it is open.
    LargeNote* largeNote() const;
    // Where the user is in the note, for the note built in its place by a
    // language change: whether it is enlarged, the caret and selection of the
    // field in use and how far that is scrolled. takeOver opens the enlarged
    // note again if it was, and puts caret and scroll back.
    QVariantMap handOver() const;
    void takeOver(const QVariantMap& state);
    // The save and discard section's current height (animated).
    qreal actionsHeight() const { return actionsHeight_.value(); }
    QWidget* actions() const { return actions_; }
    // Stops the height animation at its target (while hidden on COPY).
    void setAnimated(bool on);

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void rebuildActions();
    void buildActions();
    void sizeActions();
    int actionsTarget() const;
    TextController* controller_;
    NoteArea* area_;
    QWidget* actions_;
    QWidget* actionsRow_ = nullptr;
    class TextLabel* helpLabel_;
    bool dirty_ = false;
    bool animated_ = true;
    std::function<bool()> canSave_;
    std::function<void(const QString&)> onChanged_;
    std::function<void()> onSave_;
    std::function<void()> onDiscard_;
    QString saveLabel_;
    QString help_;
    Anim actionsHeight_;
    QPointer<Overlay> large_;
};

// The quick box: tabs EDIT and COPY over the copy view or the note. The
// note stays alive on COPY (hidden, unfocusable, not animated) so its text,
// caret, selection and scroll survive.
class QuickBox : public QWidget {
    Q_OBJECT
public:
    explicit QuickBox(TextNote* note, QWidget* parent = nullptr);

    // copyView(current) returns the COPY tab's content; called while the
    // tab shows, at each setTab/refresh. Returning current keeps it.
    using CopyView = std::function<QWidget*(QWidget* current)>;

    void setTab(QuickTab tab);
    void setDirty(bool dirty);
    void setOnTab(std::function<void(QuickTab)> f) { onTab_ = std::move(f); }
    void setCopyView(CopyView f) { copyView_ = std::move(f); }
    // The page's redraw: asks copyView again while COPY shows.
    void refresh();

    QuickTab tab() const { return tab_; }
    bool dirty() const { return dirty_; }
    TextNote* note() const { return note_; }
    QWidget* copyWidget() const { return copy_; }
    ModeLabel* editLabel() const { return edit_; }
    ModeLabel* copyLabel() const { return copyTab_; }
    // The card's shadow colour: yellow while dirty.
    QColor shadowColor() const;
    // The card's rectangle before the tilt, and the room the widget keeps
    // around it for the turned corners and the shadow.
    QRectF cardRect() const;
    static QMargins cardMargins();
    // The part of the card painted solid whatever its tilt and corners.
    QRect solidRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showTab();
    TextNote* note_;
    QVBoxLayout* column_;
    ModeLabel* edit_;
    ModeLabel* copyTab_;
    QPointer<QWidget> copy_;
    QuickTab tab_ = QuickTab::text;
    bool dirty_ = false;
    std::function<void(QuickTab)> onTab_;
    CopyView copyView_;
};

} // namespace kirro
