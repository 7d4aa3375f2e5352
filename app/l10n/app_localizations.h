#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <memory>
#include <stdexcept>

#include "l10n/app_localizations_base.h"

namespace kirro {

// AppLocalizations (generated from the JSON files in this folder) has one
// method per message key, named exactly as the key. Plain messages take no
// arguments; the others take their placeholders in order: const QString& for a
// text the caller has already formatted, int for an integer or a plural count.
// Integers come out as plain ASCII digits in every locale.

// Raised by lookupAppLocalizations for a language without a catalogue.
class UnsupportedLocaleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A new catalogue for the language code (deprecated codes such as "iw" are read
// as their current ones) and script code; "zh" with "Hant" is Traditional
// Chinese, every other "zh" Simplified. The region is only part of the error text.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& languageCode,
                                                          const QString& scriptCode = {},
                                                          const QString& regionCode = {});
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);

// What the toolkit's per-locale loading would ask of the catalogue.
struct AppLocalizationsDelegate {
  // de, en, es, fr, it, ja, ko, nl, pl, pt, ru, sv, uk, zh, zh with script Hant.
  static const QList<QLocale>& supportedLocales();
  // Only the language code counts.
  static bool isSupported(const QLocale& locale);
  static std::unique_ptr<AppLocalizations> load(const QLocale& locale);
};

// The process-wide current catalogue, English until setL10n names another.
const AppLocalizations& l10n();

// Makes the catalogue of `localeName` ("de", "en", ..., "zh", "zh_Hant")
// current. Catalogues live for the whole process, so a reference taken before
// the switch stays valid and keeps its language. Throws UnsupportedLocaleError
// for other names and keeps the current catalogue.
void setL10n(const QString& localeName);

}  // namespace kirro
