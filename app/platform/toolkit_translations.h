#pragma once
// The toolkit's own words (the text fields' context menu, the file dialogs)
// in the interface language, from the translations the system installed.

#include <QString>

namespace kirro {

// Installs the toolkit's translation of `locale` ("de", "pt_BR", "zh_TW",
// ...) in place of the one before; English, or a language the system has no
// translation for, leaves the toolkit's English. True when one was loaded.
// Installing or removing one tells every widget the language changed.
bool useToolkitTranslations(const QString& locale);

// The folder the translations are read from; tests may point it elsewhere.
void setToolkitTranslationsDir(const QString& dir);

} // namespace kirro
