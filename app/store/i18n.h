#pragma once
// The 15 interface languages, which one is current, and the date and number
// formats of its locale (ICU skeletons, so each locale orders and words the
// parts its own way).

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace kirro {

struct Language {
    QString code;    // stored in Settings.language
    QString endonym; // the language's own name
    QString locale;  // catalogue locale: "de", ..., "zh", "zh_Hant"

    friend bool operator==(const Language&, const Language&) = default;
};

// In the picker's order.
const QList<Language>& languages();
const Language& englishLanguage();

// The record of that code; for "auto" or an unknown code, the first of the
// system's preferred locales that one of the languages covers, else English.
Language resolveLanguage(const QString& code);
// The same against a given list of locale tags ("fr-CA", "zh_TW", ...).
Language resolveLanguage(const QString& code, const QStringList& preferred);

const Language& currentLanguage();
// Makes the record current (catalogue and formatting locale); false when
// nothing changed.
bool useLanguage(const Language& language);
// The formatting locale of the current language: "zh_TW", "pt_BR", "zh_CN",
// else the language code.
QString dateLocale();

QString dayMonthShort(QDate date);
QString weekdayDayMonthShort(QDate date);
QString dayMonthYearShort(QDate date);
QString monthYear(QDate date);
// The days from `from` to `to` as the locale writes such a range, with
// abbreviated months and no year ("Dec 14 – 20", "14.–20. Dez.",
// "12月14日～20日"); a range into the next year reads as one within a year.
QString dayMonthRange(QDate from, QDate to);
// Abbreviated weekday with numeric month and day.
QString weekdayNumericDate(QDate date);
// Hour and minute of the local time, 12- or 24-hour as the locale prefers.
QString clockTime(const QDateTime& time);
// n = 1 (Monday) … 7 (Sunday).
QString weekdayName(int n);
QString weekdayShortName(int n);
QString weekdayLetter(int n);
// n = 1 … 12, stand-alone form.
QString monthShortName(int n);
// Grouped digits.
QString number(qint64 n);
// One decimal, no grouping (the pattern "0.0"), in the current locale.
QString oneDecimal(double value);

class Settings;

// Keeps the current language in step with the setting and the system's
// locales. It applies the language when made, and after every Settings
// notification or system locale change emits rebuild() once when the
// language really changed, so the root rebuilds every view.
class LanguageScope : public QObject {
    Q_OBJECT
public:
    LanguageScope(std::function<QString()> setting, Settings* settings, QObject* parent = nullptr);
    ~LanguageScope() override;

    // The catalogue locale to hand to the toolkit ("de", "zh_Hant", ...).
    QString locale() const { return currentLanguage().locale; }
    // The system's preferred locales; tests put their own list here.
    std::function<QStringList()> systemLocales;
    void update();

signals:
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<QString()> setting_;
};

} // namespace kirro
