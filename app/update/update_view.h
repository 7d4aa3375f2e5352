#pragma once
// The update dialog and the What's New dialog: both open on the window's
// overlay layer and follow the update client; the release-notes box and the
// progress bar are shared between them.

#include "kit/motion.h"
#include "update/updater.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace kirro {

class Overlay;
class Sticker;

// One line of release notes as the notes box shows it.
struct NoteLine {
    enum Kind { heading, bullet, plain };
    Kind kind;
    QString text;
    friend bool operator==(const NoteLine&, const NoteLine&) = default;
};
// Lines trimmed at their end, empty ones dropped; "#…" is a heading (its
// number signs and the space after them go), "- " or "* " after optional
// white space a bullet, anything else plain text.
QList<NoteLine> noteLines(const QString& text);

// A 10 px rounded progress bar; no value runs the indeterminate sweep.
class UpdateBar : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBar(std::optional<double> value = std::nullopt, QWidget* parent = nullptr);
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return value_; }
    QSize sizeHint() const override { return {200, 10}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void sweep();
    std::optional<double> value_;
    Anim sweep_;
};

// The release-notes box: headings, bullets and plain lines on a lavender
// ground, scrolling inside maxHeight when one is given.
class UpdateNotes : public QWidget {
    Q_OBJECT
public:
    explicit UpdateNotes(const QString& text, std::optional<int> maxHeight = std::nullopt, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QScrollArea* scrollArea() const { return scroll_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString text_;
    std::optional<int> maxHeight_;
    QScrollArea* scroll_;
    QWidget* column_;
};

// The update dialog's card: its body follows the update client's state.
class UpdateDialog : public QWidget {
    Q_OBJECT
public:
    UpdateDialog(Updater& updater, std::function<bool()> beforeRelaunch, std::function<void()> close,
                 QWidget* parent = nullptr);

    // What the body shows, for tests.
    QString title() const;
    QStringList buttons() const;
    UpdateBar* bar() const { return bar_; }
    UpdateNotes* notes() const { return notes_; }
    // Taps the button with this label.
    bool tap(const QString& label);

    QSize sizeHint() const override;

private:
    void refresh();
    void rebuild();
    QString shape();
    void addButton(const QString& label, bool violet, std::function<void()> action);

    Updater& updater_;
    std::function<bool()> beforeRelaunch_;
    std::function<void()> close_;
    Sticker* sticker_;
    QWidget* body_ = nullptr;
    QPointer<UpdateBar> bar_;
    QPointer<UpdateNotes> notes_;
    QWidget* buttonRow_ = nullptr;
    QString shape_;
};

// Opens the update dialog over the window of context; unless an install runs
// or is done it first asks the feed (not quietly). Closing never stops a
// check or a download.
Overlay* showUpdateDialog(QWidget* context, std::function<bool()> beforeRelaunch = {}, Updater* updater = nullptr);

// The What's New card: the notes of the running version and older ones.
class WhatsNew : public QWidget {
    Q_OBJECT
public:
    WhatsNew(Updater& updater, std::function<void()> close, QWidget* parent = nullptr);
    // The versions listed, newest first, and whether the pill shows.
    QStringList versions() const { return versions_; }
    bool youHaveThis() const { return pill_; }
    QSize sizeHint() const override;

private:
    QStringList versions_;
    bool pill_ = false;
    Sticker* sticker_;
};

Overlay* showWhatsNew(QWidget* context, Updater* updater = nullptr);

} // namespace kirro
