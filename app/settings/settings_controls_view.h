#pragma once
// The small controls the Settings page (and later the onboarding flow) is
// built from: the section card, the label-and-control row, the one-or-two
// column grid, the labelled text field, the digits-only number field, the
// row of round previews, the key caps and the language menu.

#include "kit/motion.h"
#include "kit/overlay_widget.h"
#include "kit/ui_widget.h"

#include <QHash>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace kirro {

// What assistive tools hear of a custom-painted control: its role, and
// whether it is selected or expanded (each only once set), kept up to date.
void setAccessibleRole(QWidget* w, int role);
void setAccessibleSelected(QWidget* w, bool selected);
void setAccessibleExpanded(QWidget* w, bool expanded);
void setAccessibleChecked(QWidget* w, bool checked);


// A white section card; children one under another, 16 apart.
class SettingsPanel : public Sticker {
    Q_OBJECT
public:
    explicit SettingsPanel(QWidget* parent = nullptr);
    void add(QWidget* child);
    void insert(int index, QWidget* child);
};

// A label on the left and a control on the right from 520 px of width;
// narrower, the two wrap (the control under the label when they do not fit).
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 520;
    SettingsRow(QWidget* label, QWidget* control, QWidget* parent = nullptr);
    QWidget* label() const { return label_; }
    QWidget* control() const { return control_; }
    void setControl(QWidget* control);
    // True when the control sits below the label at this width.
    bool wrapsAt(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    struct Placed {
        QRect label, control;
        int height = 0;
    };
    Placed arrange(int width) const;
    QPointer<QWidget> label_;
    QPointer<QWidget> control_;
};

// Entries flow left to right in columns (one below 620 px); a full entry
// takes the whole width.
class SettingsGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTwoColumnsFrom = 620;
    struct Entry {
        QPointer<QWidget> child;
        bool full = false;
    };
    SettingsGrid(int columns = 2, int gap = 14, QWidget* parent = nullptr);
    // Takes the entries; children no longer listed are hidden, not deleted.
    void setEntries(const QList<Entry>& entries);
    int columnsAt(int width) const;
    // Where each entry goes at a width.
    QList<QRect> placesAt(int width) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int columns_;
    int gap_;
    QList<Entry> entries_;
};

// The one-line editor inside fields: no frame of its own, monospace.
class FieldEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FieldEdit(QWidget* parent = nullptr);

signals:
    void focusChanged(bool in);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

// Label, text box and note; secret shows every character as a dot.
class SettingsField : public QWidget {
    Q_OBJECT
public:
    SettingsField(const QString& label, const QString& text, std::function<void(const QString&)> onChanged,
                  const QString& hint = {}, const QString& note = {}, bool secret = false, QWidget* parent = nullptr);
    FieldEdit* edit() const { return edit_; }
    QString text() const;
    // Replaces the text without calling onChanged.
    void setText(const QString& text);
    void setTexts(const QString& label, const QString& hint, const QString& note);
    TextLabel* note() const { return note_; }
    qreal ring() const { return ring_.value(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRectF boxRect() const;
    TextLabel* label_;
    FieldEdit* edit_;
    TextLabel* note_;
    std::function<void(const QString&)> onChanged_;
    Anim ring_;
};

// A small box of digits with a unit; anything else typed or pasted is
// dropped. The value is capped at max.
class NumberField : public QWidget {
    Q_OBJECT
public:
    NumberField(const QString& text, const QString& hint, const QString& unit, std::function<void(qint64)> onChanged,
                qint64 max = 0, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    QString text() const { return edit_->text(); }
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void changed(const QString& text);
    FieldEdit* edit_;
    TextLabel* unit_;
    std::function<void(qint64)> onChanged_;
    qint64 max_;
    bool cleaning_ = false;
};

// Round previews of values; the current one ringed in violet. A tap reports
// the value, also the current one.
class Choices : public QWidget {
    Q_OBJECT
public:
    using Preview = std::function<QWidget*(const QString& value, QWidget* parent)>;
    Choices(const QStringList& values, const QString& current, const QHash<QString, QString>& labels,
            std::function<void(const QString&)> onChanged, Preview preview, QWidget* parent = nullptr);
    void setCurrent(const QString& current);
    void setLabels(const QHash<QString, QString>& labels);
    // Builds the previews again (what they show changed).
    void rebuildPreviews();
    QString current() const { return current_; }
    QWidget* item(const QString& value) const;

private:
    class Item;
    QStringList values_;
    QString current_;
    std::function<void(const QString&)> onChanged_;
    Preview preview_;
    QList<Item*> items_;
};

// Key caps in a row aligned right.
class KeyCaps : public QWidget {
    Q_OBJECT
public:
    explicit KeyCaps(const QStringList& keys, QWidget* parent = nullptr);
    QStringList keys() const { return keys_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSizeF capSize(const QString& key) const;
    QStringList keys_;
};

// A button with the language's name; it opens a menu of "auto" and the 15
// languages.
class LanguagePicker : public QWidget {
    Q_OBJECT
public:
    LanguagePicker(const QString& code, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
    void setCode(const QString& code);
    QString code() const { return code_; }
    QString shownLabel() const;
    // Opens the menu; returns its overlay.
    Overlay* open();
    Overlay* menu() const { return menu_; }
    void choose(const QString& code);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QString code_;
    std::function<void(const QString&)> onChanged_;
    QPointer<Overlay> menu_;
};

// A read-only pill: text on a rounded fill.
class Badge : public QWidget {
    Q_OBJECT
public:
    Badge(const QString& text, QColor fill, QColor ink, QWidget* parent = nullptr);
    void set(const QString& text, QColor fill, QColor ink);
    QString text() const { return text_; }
    QColor fill() const { return fill_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QColor fill_, ink_;
};

// A white ink button with a text; a button without an action shows grey.
class TextButton : public Press {
    Q_OBJECT
public:
    TextButton(const QString& text, std::function<void()> onTap, bool danger = false, QWidget* parent = nullptr,
               QColor fill = Qt::white, qreal height = 38);
    void setText(const QString& text);
    QString text() const;
    // Enabled: the tap runs; disabled: grey text, the tap does nothing.
    void setActive(bool active);
    bool active() const { return active_; }
    TextLabel* label() const { return label_; }
    void setInk(QColor ink);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void restyle();
    TextLabel* label_;
    QColor ink_;
    std::function<void()> action_;
    bool danger_;
    bool active_ = true;
};

} // namespace kirro
