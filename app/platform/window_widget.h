#pragma once
#include "platform/window_manager.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace kirro {

class QtWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit QtWindowManager(QWidget* window, QObject* parent = nullptr);
    QWidget* window() const { return window_; }

    bool isVisible() const override;
    void show() override;
    void hide() override;
    void focus() override;
    void setOpacity(qreal opacity) override;
    QRect bounds() const override;
    void setBounds(const QRect& r) override;
    void setMinimumSize(QSize s) override;
    void setResizable(bool on) override;
    void setTitleBarHidden(bool buttonsVisible) override;
    void setSkipTaskbar(bool skip) override;
    void setPreventClose(bool on) override;
    void setBackground(QColor c) override;
    void restoreNormal() override;
    void centerOnPointerScreen() override;
    void close() override;
    bool isActive() const override;
    void setAllWorkspaces(bool on, bool fullScreen) override;
    void nextFrame(std::function<void()> drawn) override;
    void prepareSurface() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Form changes (frame, stacking, task switcher) are
    // gathered and applied together, since each makes the native window
    // anew; a shown window is shown again. After a change of form a hidden
    // window's native window keeps the shape it had, and a mask cleared
    // meanwhile never reaches it (Qt hands over only a shape that is not
    // empty when the window is made again): every show hands it the
    // widget's own.
    void commit();
    QPointer<QWidget> window_;
    bool preventClose_ = false;
    bool skipTaskbar_ = false;
    bool frameless_ = false;
    bool onTop_ = false;
    std::vector<std::function<void()>> frames_;
};

// Paints the window's background in c; a colour that is not opaque leaves
// the background unpainted.
void applyWindowBackground(QWidget* window, QColor c);

} // namespace kirro
