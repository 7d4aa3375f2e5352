#pragma once
// The popover of today under the menu-bar icon: week, weekday and streak, a
// ring of the day's done to-dos, the day's outline with check boxes, and a
// training and a food card. It reports its laid-out size so the popover
// window takes exactly its height.

#include "kit/motion.h"
#include "kit/ui_widget.h"
#include "store/nav.h"

#include <QAbstractButton>

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QRgb>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace kirro {

class Settings;
class Store;

struct MenubarRow {
    int id = 0;
    QString text;
    int depth = 0;
    bool note = false;
    bool done = false;
    bool operator==(const MenubarRow&) const = default;
};

struct MenubarCard {
    QString title;
    std::optional<QString> detail;
    std::optional<qreal> fill; // none: the card is empty
    QRgb tint = 0;
    QRgb bar = 0;
    QString main;   // the main line's large part
    QString unit;   // " kcal", smaller
    QString extra;  // " · P80/140", smaller and muted
    bool operator==(const MenubarCard&) const = default;
};

struct MenubarModel {
    QString header;
    int done = 0;
    int total = 0;
    QList<MenubarRow> rows;
    MenubarCard training;
    MenubarCard food;
};

// What the popover shows of a day.
MenubarModel menubarModel(Store& store, const Settings& settings, QDate today);

class MenubarCheck;
class MenubarRing;
class MenubarCardWidget;
class MenubarRowWidget;

class MenubarView : public QWidget {
    Q_OBJECT
public:
    MenubarView(Store* store, Settings* settings, std::function<void(std::optional<Screen>)> showMain,
                std::function<void(bool blurred)> dismiss, std::function<void(QSizeF)> fit,
                QWidget* parent = nullptr);

    void refresh();
    const MenubarModel& model() const { return model_; }
    MenubarRowWidget* row(int id) const { return rows_.value(id); }
    QScrollArea* list() const { return list_; }
    MenubarCardWidget* trainingCard() const { return training_; }
    MenubarCardWidget* foodCard() const { return food_; }
    MenubarRing* ring() const { return ring_; }
    // The height the content takes at its width.
    int contentHeight() const;

signals:
    void contentHeightChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool event(QEvent*) override;

private:
    void toggle(int id);
    void report();
    void fitList();

    QPointer<Store> store_;
    QPointer<Settings> settings_;
    std::function<void(std::optional<Screen>)> showMain_;
    std::function<void(bool)> dismiss_;
    std::function<void(QSizeF)> fit_;
    MenubarModel model_;
    TextLabel* line_;
    TextLabel* title_;
    MenubarRing* ring_;
    QScrollArea* list_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    TextLabel* empty_;
    QHash<int, QPointer<MenubarRowWidget>> rows_;
    MenubarCardWidget* training_;
    MenubarCardWidget* food_;
    std::optional<QSize> reported_;
    bool pressed_ = false;
    bool focusedOnce_ = false;
};

// A to-do's check box: a checkable button (assistive tools read its ticked
// state), drawn as a small ink box; it shows what its owner last set.
class MenubarCheck : public QAbstractButton {
    Q_OBJECT
public:
    MenubarCheck(std::function<void()> onToggle, QWidget* parent = nullptr);
    void set(bool done, const QString& label);
    bool done() const { return isChecked(); }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override {}

private:
    std::function<void()> onToggle_;
    ColorAnim fill_;
    Anim turn_;
    Anim scale_;
};

class MenubarRowWidget : public QWidget {
    Q_OBJECT
public:
    MenubarRowWidget(std::function<void()> onToggle, QWidget* parent = nullptr);
    void set(const MenubarRow& row, bool first);
    const MenubarRow& row() const { return row_; }
    MenubarCheck* check() const { return check_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MenubarRow row_;
    bool first_ = true;
    MenubarCheck* check_;
};

class MenubarRing : public QWidget {
    Q_OBJECT
public:
    explicit MenubarRing(QWidget* parent = nullptr);
    void set(int done, int total);
    QSize sizeHint() const override { return {52, 55}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int done_ = 0, total_ = 0;
    Anim fraction_;
};

class MenubarCardWidget : public QWidget {
    Q_OBJECT
public:
    MenubarCardWidget(std::function<void()> onTap, QWidget* parent = nullptr);
    void set(const MenubarCard& card);
    const MenubarCard& card() const { return card_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    std::function<void()> onTap_;
    MenubarCard card_;
    bool hovered_ = false;
    bool pressed_ = false;
    Anim fill_;
    Anim lift_;
};

} // namespace kirro
