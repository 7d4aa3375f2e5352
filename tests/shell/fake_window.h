/*
 * Showing, hiding and the taskbar flag are kept as plain state and closes are counted. The
 * remaining setters do nothing and bounds() returns a null rectangle, so geometry can't be checked
 * through this fake.
 */
#pragma once
// A window manager that records what the shell asked of it.

#include "platform/window_manager.h"

namespace kirro::fakes {

class FakeWindow : public WindowManager {
public:
    bool visible = true;
    bool skip = false;
    int closes = 0;
    bool isVisible() const override { return visible; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void focus() override {}
    void setOpacity(qreal) override {}
    QRect bounds() const override { return {}; }
    void setBounds(const QRect&) override {}
    void setMinimumSize(QSize) override {}
    void setResizable(bool) override {}
    void setTitleBarHidden(bool) override {}
    void setSkipTaskbar(bool s) override { skip = s; }
    void setPreventClose(bool) override {}
    void setBackground(QColor) override {}
    void restoreNormal() override {}
    void centerOnPointerScreen() override {}
    // Leaves visible as it is. The count rises before the signal, so a directly connected slot
    // already sees this close included.
    void close() override
    {
        ++closes;
        emit closeRequested();
    }
};

} // namespace kirro::fakes
