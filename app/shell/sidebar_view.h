#pragma once
// The fixed left column: the calendar entries, the streak sticker and, at the
// bottom, the Settings entry.

#include "store/nav.h"
#include "kit/ui_widget.h"
#include "views/tap_widget.h"

#include <QWidget>

namespace kirro {

class ChatButton;
class Settings;

// One entry: icon, label and shortcut hint on a dark pill when selected. It is
// a Tab stop that Return or Space taps, heard as a button named by its label
// and selected while its page is shown.
class NavItemView : public Tappable {
    Q_OBJECT
public:
    NavItemView(const QString& icon, bool quiet, std::function<void()> onTap, QWidget* parent = nullptr);
    void set(const QString& label, const QString& shortcut, bool selected, bool badge);
    QString label() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void stateChanged() override { restyle(); }

private:
    void restyle();
    bool quiet_;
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
