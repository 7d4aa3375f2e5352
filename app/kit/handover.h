#pragma once
// What a page hands to the page built in its place.

#include <QVariant>

namespace kirro {

// A page that holds what the user is in the middle of (an open sheet, a
// draft not yet kept) hands it over when a language change builds the page
// again: handOver on the page that goes (an invalid value when there is
// nothing), takeOver on the one built in its place.
class LanguageHandover {
public:
    virtual ~LanguageHandover() = default;
    virtual QVariant handOver() const = 0;
    virtual void takeOver(const QVariant& state) = 0;
};

} // namespace kirro
