/*
 * Stands in for a real window by keeping its state in plain public fields and turning most
 * changing calls into text lines in one ordered list. Getters just return the fields, so a value
 * set from outside is what the shell reads next. Showing, hiding, bounds, taskbar skipping and
 * background update their field as well as the list; the other logged calls leave only their line.
 */
#pragma once
// A window manager that records what the shell asked of it.

#include "platform/window_manager.h"

#include <QStringList>

namespace kirro::fakes {

class FakeWindow : public WindowManager {
public:
    bool visible = true;
    bool skip = false;
    // focus() is logged but leaves this as it is, so it changes only when set from outside.
    bool active = false;
    int closes = 0;
    QRect rect{100, 80, 1280, 860};
    QColor background;
    // Every call that changes the window, in order ("opacity 0", "show", ...).
    QStringList calls;
    // Frames asked for and not yet drawn.
    std::vector<std::function<void()>> frames;
    // Draws every frame asked for as soon as it is asked.
    bool drawFrames = true;

    bool isVisible() const override { return visible; }
    void show() override { visible = true; calls << "show"; }
    void hide() override { visible = false; calls << "hide"; }
    void focus() override { calls << "focus"; }
    void setOpacity(qreal o) override { calls << QString("opacity %1").arg(o); }
    QRect bounds() const override { return rect; }
    void setBounds(const QRect& r) override
    {
        rect = r;
        // The starting rect would read "bounds 100,80 1280x860".
        calls << QString("bounds %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    void setMinimumSize(QSize s) override { calls << QString("minimum %1x%2").arg(s.width()).arg(s.height()); }
    void setResizable(bool on) override { calls << QString("resizable %1").arg(on); }
    void setTitleBarHidden(bool buttons) override { calls << QString("buttons %1").arg(buttons); }
    void setSkipTaskbar(bool s) override { skip = s; calls << QString("skip %1").arg(s); }
    void setPreventClose(bool on) override { calls << QString("prevent close %1").arg(on); }
    // HexArgb puts alpha first: opaque red gives "background #ffff0000".
    void setBackground(QColor c) override { background = c; calls << "background " + c.name(QColor::HexArgb); }
    void restoreNormal() override {}
    void centerOnPointerScreen() override {}
    void close() override
    {
        // Closing is counted here, not added to calls, and visible keeps its value.
        ++closes;
        emit closeRequested();
    }
    bool isActive() const override { return active; }
    void setAllWorkspaces(bool on, bool) override { calls << QString("all workspaces %1").arg(on); }
    void setShadow(bool on) override { calls << QString("shadow %1").arg(on); }
    void nextFrame(std::function<void()> drawn) override
    {
        // The callback runs before nextFrame returns; when queued, it waits until someone takes it
        // from frames and calls it.
        if (drawFrames) drawn();
        else frames.push_back(std::move(drawn));
    }
};

} // namespace kirro::fakes
