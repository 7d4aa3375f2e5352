#pragma once
#include "platform/window_manager.h"

#include <QPointer>
#include <QWidget>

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

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QPointer<QWidget> window_;
    bool preventClose_ = false;
    bool skipTaskbar_ = false;
};

} // namespace kirro
