#pragma once
// The fixed left column: the calendar entries, the streak sticker and, at the
// bottom, the Settings entry.

#include "store/nav.h"
#include "kit/ui_widget.h"

#include <QWidget>

namespace kirro {

class ChatButton;
class Settings;

// One entry: icon, label and shortcut hint on a dark pill when selected.
class NavItemView : public QWidget {
    Q_OBJECT
public:
    NavItemView(const QString& icon, bool quiet, std::function<void()> onTap, QWidget* parent = nullptr);
    void set(const QString& label, const QString& shortcut, bool selected, bool badge);
    bool selected() const { return selected_; }
    bool hovered() const { return hover_; }
    QString label() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void restyle();
    bool quiet_;
    bool selected_ = false;
    bool hover_ = false;
    std::function<void()> onTap_;
    StrokeIcon* icon_;
    TextLabel* label_;
    QWidget* badge_;
    TextLabel* hint_;
};

struct StreakCount {
    int best = 0;
    int current = 0;
};

class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(Nav* nav, QWidget* parent = nullptr);
    // Rebuilds from Nav and the given streak and update flag.
    void refresh(StreakCount streak, bool updatePending);
    NavItemView* entry(Screen s) const;
    Sticker* streakSticker() const { return streak_; }
    // Puts the chat button above the Settings entry.
    void setChat(const Settings* settings, std::function<void()> onTap);
    ChatButton* chatButton() const { return chatButton_; }

private:
    Nav* nav_;
    NavItemView* items_[4];
    NavItemView* settings_;
    Sticker* streak_;
    TextLabel* streakDays_;
    TextLabel* streakBest_;
    ChatButton* chatButton_ = nullptr;
};

} // namespace kirro
