#pragma once
// The open panel for one meal photo: the chosen file converted to a bounded
// JPEG in a background worker.

#include "onboarding/photo.h"

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace kirro {

// A photo, none when the panel was cancelled, or the failure (an AiError
// when the file cannot be read or converted).
using PhotoPicked = std::function<void(std::optional<Photo>, std::exception_ptr)>;

// Opens the panel over parent without a nested event loop; done runs once.
void pickPhoto(QWidget* parent, PhotoPicked done);

} // namespace kirro
