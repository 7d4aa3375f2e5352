#pragma once
// While a browser sign-in waits: the address the browser was sent to, to
// open by hand (said at once when no browser could be opened), a button
// that copies it and one that gives up the wait.

#include <QPointer>
#include <QWidget>

namespace kirro {

class SettingsField;
class Sync;
class TextButton;
class TextLabel;

class SignInWaitView : public QWidget {
    Q_OBJECT
public:
    explicit SignInWaitView(Sync* sync, QWidget* parent = nullptr);

    TextLabel* message() const { return message_; }
    SettingsField* address() const { return address_; }
    TextButton* copyButton() const { return copy_; }
    TextButton* cancelButton() const { return cancel_; }

private:
    void refresh();

    QPointer<Sync> sync_;
    TextLabel* message_;
    SettingsField* address_;
    TextButton* copy_;
    TextButton* cancel_;
};

} // namespace kirro
