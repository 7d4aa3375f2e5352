#pragma once
// An error whose message is ready to show to the user as it stands: a
// catalogue text or a text a server wrote.

#include <QString>
#include <stdexcept>

namespace kirro {

class AiError : public std::runtime_error {
public:
    explicit AiError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace kirro
