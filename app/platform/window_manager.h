#pragma once
// Window management as start-up, the root view and the popover use it. One
// real implementation over a Qt top-level widget (window_widget.h).

#include <QColor>
#include <QObject>
#include <QRect>
#include <functional>

namespace kirro {

class WindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isVisible() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void setOpacity(qreal opacity) = 0;
    virtual QRect bounds() const = 0;
    virtual void setBounds(const QRect& r) = 0;
    virtual void setMinimumSize(QSize s) = 0;
    virtual void setResizable(bool on) = 0;
    // The Mac's hidden title bar; window buttons stay with the window
    // manager's decorations here.
    virtual void setTitleBarHidden(bool buttonsVisible) = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    // While on, a close request only sends closeRequested.
    virtual void setPreventClose(bool on) = 0;
    virtual void setBackground(QColor c) = 0;
    // Leaves full screen, unmaximises and restores a minimised window.
    virtual void restoreNormal() = 0;
    virtual void centerOnPointerScreen() = 0;
    // Asks the window to close (the close button does the same).
    virtual void close() = 0;
    // The window has the keyboard focus.
    virtual bool isActive() const { return false; }
    // Kept above other windows on every workspace (the popover's form).
    virtual void setAllWorkspaces(bool on, bool fullScreen) { (void)on, (void)fullScreen; }
    virtual void setShadow(bool on) { (void)on; }
    // Calls drawn once the next frame of the window has been drawn (a frame
    // is asked for); never when no frame comes, so callers bound the wait.
    virtual void nextFrame(std::function<void()> drawn) { (void)drawn; }
    // Makes the window's surface at its present size before it is first
    // shown, so the first frame paints into memory that is ready for it.
    virtual void prepareSurface() {}

signals:
    void closeRequested();
    void focused();
    void blurred();
};

} // namespace kirro
