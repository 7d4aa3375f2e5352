#pragma once

#include <QString>
#include <QtGlobal>

namespace kirro {

class AppLocalizations;

// Forms a plural message defines, and the form a count picks. PluralExact1 is a
// form that spells the digit 1 itself, so it serves the count 1 alone.
enum PluralForm : unsigned {
  PluralOther = 0,
  PluralExact1 = 1,
  PluralOne = 2,
  PluralFew = 4,
  PluralMany = 8,
};

// The form of `forms` that `count` takes in `localeName`: exactly 1 takes the
// one form where there is one, otherwise the CLDR category decides (two and few
// share the few form, zero joins other), and a missing form falls to other.
PluralForm pluralForm(const QString& localeName, qint64 count, unsigned forms);

// Index of the select case named `choice`, else of the case named by the part
// after its last "."; -1 (the other case) when neither matches. Case-sensitive.
int selectCase(const QString& choice, const char16_t* const cases[], int count);

// English texts stand in for messages a locale has not translated yet.
const AppLocalizations& englishCatalogue();

}  // namespace kirro
