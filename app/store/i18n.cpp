/*
 * Chooses the interface language and formats dates, ranges and numbers for it through ICU.
 * resolveLanguage matches a stored code or the system's tags to a record, useLanguage makes that
 * record current, and LanguageScope repeats both when the setting or the system locale changes.
 * The formatting functions share one static State, which opens ICU handles on first use and keeps
 * them until useLanguage drops them. Date formatters run in UTC, so a date or wall-clock time is
 * first turned into a UTC instant with the same digits. ICU failures throw std::runtime_error.
 */
#include "store/i18n.h"

#include "l10n/app_localizations.h"
#include "base/guard.h"
#include "store/settings.h"

#include <QCoreApplication>
#include <QEvent>

#include <QHash>
#include <QLocale>
#include <QTimeZone>
#include <stdexcept>
#include <unicode/udat.h>
#include <unicode/udateintervalformat.h>
#include <unicode/udatpg.h>
#include <unicode/unum.h>

namespace kirro {

namespace {

struct Tag {
    QString language;
    QString script;
    QString region;
};

// "zh-Hant-TW", "pt_BR", "de_DE.UTF-8", "sr@latin": language, script, region.
Tag parseTag(QString raw)
{
    // An encoding or modifier is cut off first, so "de_DE.UTF-8" is split as "de_DE" and
    // "sr@latin" keeps no script.
    for (QChar stop : {QLatin1Char('.'), QLatin1Char('@')}) {
        const qsizetype at = raw.indexOf(stop);
        if (at >= 0) raw.truncate(at);
    }
    const QStringList parts = raw.replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
    Tag t;
    t.language = parts.value(0).toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& p = parts[i];
        const bool alpha = !p.isEmpty() && std::all_of(p.begin(), p.end(), [](QChar c) { return c.isLetter(); });
        const bool digits = !p.isEmpty() && std::all_of(p.begin(), p.end(), [](QChar c) { return c.isDigit(); });
        // A script counts only before a region, and the first match of each kind wins; other
        // subtags, such as variants, are ignored. "es-419" yields region 419.
        if (p.size() == 4 && alpha && t.script.isEmpty() && t.region.isEmpty()) {
            t.script = p.left(1).toUpper() + p.mid(1).toLower();
        } else if (((p.size() == 2 && alpha) || (p.size() == 3 && digits)) && t.region.isEmpty()) {
            t.region = p.toUpper();
        }
    }
    return t;
}

// For codes written in this code, where a miss is a programming error; the reference points into
// the static list and stays valid.
const Language& byCode(const QString& code)
{
    for (const Language& l : languages()) {
        if (l.code == code) return l;
    }
    throw std::logic_error("no such language");
}

// The current language and the ICU handles opened for formatLocale. The handles are owned here,
// and each is null or missing until first needed.
struct State {
    Language current = englishLanguage();
    // False until the first useLanguage call, which must load the catalogue even when English, the
    // initial value of current, is chosen.
    bool formatSet = false;
    QString formatLocale = QStringLiteral("en");
    QHash<QString, UDateFormat*> dateFormats;
    // The locale's skeleton-to-pattern table: opening it reads much of the
    // locale's calendar data (a millisecond or more), so it is opened once.
    UDateTimePatternGenerator* patterns = nullptr;
    UNumberFormat* numberFormat = nullptr;
    UNumberFormat* oneDecimalFormat = nullptr;
    UDateIntervalFormat* rangeFormat = nullptr;

    ~State() { dropFormats(); }

    // Closes every handle and resets it, so the next format call reopens it in the new locale and
    // a second call, as from the destructor, closes nothing twice.
    void dropFormats()
    {
        for (UDateFormat* f : std::as_const(dateFormats)) udat_close(f);
        dateFormats.clear();
        if (patterns) udatpg_close(patterns);
        patterns = nullptr;
        if (rangeFormat) udtitvfmt_close(rangeFormat);
        rangeFormat = nullptr;
        if (numberFormat) unum_close(numberFormat);
        numberFormat = nullptr;
        if (oneDecimalFormat) unum_close(oneDecimalFormat);
        oneDecimalFormat = nullptr;
    }
};

State& state()
{
    static State s;
    return s;
}

QString icuError(const char* what, UErrorCode st)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(u_errorName(st)));
}

// A pattern for the skeleton in the formatting locale, cached until the
// locale changes. Formats run in UTC on UTC-built instants, so a calendar
// date never shifts with the zone or a daylight-saving jump.
UDateFormat* formatFor(const QString& skeleton)
{
    State& s = state();
    if (UDateFormat* f = s.dateFormats.value(skeleton)) return f;
    const QByteArray loc = s.formatLocale.toUtf8();
    UErrorCode st = U_ZERO_ERROR;
    if (!s.patterns) {
        s.patterns = udatpg_open(loc.constData(), &st);
        if (U_FAILURE(st)) {
            if (s.patterns) udatpg_close(s.patterns);
            s.patterns = nullptr;
            throw std::runtime_error(icuError("udatpg_open", st).toStdString());
        }
    }
    UChar pattern[128];
    // Turns a skeleton, which only names the wanted fields, into the locale's own order and
    // punctuation; a pattern beyond 128 units sets a failure status and throws.
    const int32_t n = udatpg_getBestPattern(s.patterns, reinterpret_cast<const UChar*>(skeleton.utf16()),
                                            int32_t(skeleton.size()), pattern, 128, &st);
    if (U_FAILURE(st)) throw std::runtime_error(icuError("udatpg_getBestPattern", st).toStdString());
    // UDAT_PATTERN in both style slots tells ICU to use the given pattern, here with its length n;
    // the UTC zone matches the instants formatUtc receives.
    UDateFormat* f = udat_open(UDAT_PATTERN, UDAT_PATTERN, loc.constData(), u"UTC", -1, pattern, n, &st);
    if (U_FAILURE(st)) throw std::runtime_error(icuError("udat_open", st).toStdString());
    // Cached only after a successful open, so a failure is tried again next time.
    s.dateFormats.insert(skeleton, f);
    return f;
}

QString formatUtc(const QString& skeleton, const QDateTime& utc)
{
    UDateFormat* f = formatFor(skeleton);
    UChar out[256];
    UErrorCode st = U_ZERO_ERROR;
    const int32_t n = udat_format(f, UDate(utc.toMSecsSinceEpoch()), out, 256, nullptr, &st);
    if (U_FAILURE(st)) throw std::runtime_error(icuError("udat_format", st).toStdString());
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(out), n);
}

// Midnight UTC of the date, read back in UTC, gives the same calendar day.
QString formatDate(const QString& skeleton, QDate date)
{
    return formatUtc(skeleton, QDateTime(date, QTime(0, 0), Qt::UTC));
}

} // namespace

const QList<Language>& languages()
{
    // English must stay first, since englishLanguage() returns the front entry. The third value
    // differs from the code for Brazilian Portuguese and both Chinese records.
    static const QList<Language> all{
        {"en", "English", "en"},
        {"de", "Deutsch", "de"},
        {"es", QStringLiteral("Español"), "es"},
        {"fr", QStringLiteral("Français"), "fr"},
        {"it", "Italiano", "it"},
        {"nl", "Nederlands", "nl"},
        {"pl", "Polski", "pl"},
        {"pt-BR", QStringLiteral("Português (Brasil)"), "pt"},
        {"sv", "Svenska", "sv"},
        {"uk", QStringLiteral("Українська"), "uk"},
        {"ru", QStringLiteral("Русский"), "ru"},
        {"ja", QStringLiteral("日本語"), "ja"},
        {"ko", QStringLiteral("한국어"), "ko"},
        {"zh-Hans", QStringLiteral("简体中文"), "zh"},
        {"zh-Hant", QStringLiteral("繁體中文"), "zh_Hant"},
    };
    return all;
}

const Language& englishLanguage()
{
    return languages().front();
}

Language resolveLanguage(const QString& code)
{
    for (const Language& l : languages()) {
        if (l.code == code) return l;
    }
    return resolveLanguage(code, QLocale::system().uiLanguages());
}

Language resolveLanguage(const QString& code, const QStringList& preferred)
{
    for (const Language& l : languages()) {
        if (l.code == code) return l;
    }
    // The order of preference outranks the order of languages(): with "fi", "fr-CA", "de" the
    // first has no match and French is chosen.
    for (const QString& raw : preferred) {
        const Tag t = parseTag(raw);
        // Both Chinese records share the language part "zh", so the general loop below would pick
        // the simplified one each time. The script decides, and the region only when no script is
        // given: "zh-HK" is traditional, "zh-Hans-HK" and bare "zh" are simplified.
        if (t.language == QLatin1String("zh")) {
            static const QStringList traditional{"TW", "HK", "MO"};
            const bool hant = t.script == QLatin1String("Hant") ||
                              (t.script.isEmpty() && traditional.contains(t.region));
            return byCode(hant ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans"));
        }
        for (const Language& l : languages()) {
            // Only the language part is compared, so "pt-PT" gets the Brazilian record.
            if (l.locale.section(QLatin1Char('_'), 0, 0) == t.language) return l;
        }
    }
    return englishLanguage();
}

const Language& currentLanguage()
{
    return state().current;
}

QString dateLocale()
{
    const QString& code = state().current.code;
    if (code == QLatin1String("zh-Hant")) return QStringLiteral("zh_TW");
    if (code == QLatin1String("pt-BR")) return QStringLiteral("pt_BR");
    if (code == QLatin1String("zh-Hans")) return QStringLiteral("zh_CN");
    return state().current.locale.section(QLatin1Char('_'), 0, 0);
}

bool useLanguage(const Language& language)
{
    State& s = state();
    if (language.code == s.current.code && s.formatSet) return false;
    // The catalogue is switched before current changes, so if this throws, the next call tries
    // again.
    setL10n(language.locale);
    s.current = language;
    s.dropFormats();
    // dateLocale() reads current, so current must already hold the new language.
    s.formatLocale = dateLocale();
    s.formatSet = true;
    return true;
}

LanguageScope::LanguageScope(std::function<QString()> setting, Settings* settings, QObject* parent)
    : QObject(parent), systemLocales([] { return QLocale::system().uiLanguages(); }), setting_(std::move(setting))
{
    // No rebuild() is emitted here, since nothing can be connected yet. systemLocales still holds
    // the real system list at this point; a replacement takes effect at the next update().
    useLanguage(resolveLanguage(setting_(), systemLocales()));
    if (settings) connect(settings, &Settings::changed, this, [this] { guarded("language", [this] { update(); }); });
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

LanguageScope::~LanguageScope()
{
    // The application may already be gone when the scope is destroyed.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void LanguageScope::update()
{
    if (useLanguage(resolveLanguage(setting_(), systemLocales()))) emit rebuild();
}

bool LanguageScope::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees events bound for other objects too, so the target is
    // checked to react once per locale change.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange) {
        guarded("language", [this] { update(); });
    }
    // The base returns false, so the event still reaches its target.
    return QObject::eventFilter(watched, event);
}

QString dayMonthShort(QDate date)
{
    return formatDate(QStringLiteral("MMMd"), date);
}

QString weekdayDayMonthShort(QDate date)
{
    return formatDate(QStringLiteral("MMMEd"), date);
}

QString dayMonthYearShort(QDate date)
{
    return formatDate(QStringLiteral("yMMMd"), date);
}

QString monthYear(QDate date)
{
    return formatDate(QStringLiteral("yMMMM"), date);
}

QString dayMonthRange(QDate from, QDate to)
{
    // The skeleton has no year, yet a pair of dates in two years would be
    // written with theirs: the end is taken in the start's year (a week
    // that crosses New Year ends in early January, never on 29 February).
    if (to.year() != from.year()) to = QDate(from.year(), to.month(), to.day());
    // Opening the formatter costs far more than a format: it is kept until
    // the locale changes, like the date formats.
    State& s = state();
    UErrorCode st = U_ZERO_ERROR;
    if (!s.rangeFormat) {
        const QByteArray loc = s.formatLocale.toUtf8();
        UDateIntervalFormat* f = udtitvfmt_open(loc.constData(), u"MMMd", -1, u"UTC", -1, &st);
        if (U_FAILURE(st)) {
            if (f) udtitvfmt_close(f);
            throw std::runtime_error(icuError("udtitvfmt_open", st).toStdString());
        }
        s.rangeFormat = f;
    }
    auto utc = [](QDate d) { return UDate(QDateTime(d, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()); };
    UChar out[128];
    const int32_t n = udtitvfmt_format(s.rangeFormat, utc(from), utc(to), out, 128, nullptr, &st);
    if (U_FAILURE(st)) throw std::runtime_error(icuError("udtitvfmt_format", st).toStdString());
    // The thin spaces some locales put around the dash read as plain ones.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(out), n).replace(QChar(0x2009), QLatin1Char(' '));
}

QString weekdayNumericDate(QDate date)
{
    return formatDate(QStringLiteral("MEd"), date);
}

QString clockTime(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    // The local wall clock is relabelled as UTC because the formatter prints UTC: 12:30 UTC seen
    // at UTC+2 is 14:30 local, passed as 14:30 UTC and printed as such.
    return formatUtc(QStringLiteral("jm"), QDateTime(local.date(), local.time(), Qt::UTC));
}

QString weekdayName(int n)
{
    // 1 January 2001 was a Monday, so day n of that month falls on weekday n for 1 to 7.
    return formatDate(QStringLiteral("EEEE"), QDate(2001, 1, n));
}

QString weekdayShortName(int n)
{
    return formatDate(QStringLiteral("E"), QDate(2001, 1, n));
}

QString weekdayLetter(int n)
{
    return formatDate(QStringLiteral("EEEEE"), QDate(2001, 1, n));
}

QString monthShortName(int n)
{
    return formatDate(QStringLiteral("LLL"), QDate(2001, n, 1));
}

QString number(qint64 n)
{
    State& s = state();
    UErrorCode st = U_ZERO_ERROR;
    if (!s.numberFormat) {
        s.numberFormat = unum_open(UNUM_DECIMAL, nullptr, 0, s.formatLocale.toUtf8().constData(), nullptr, &st);
        if (U_FAILURE(st)) {
            s.numberFormat = nullptr;
            throw std::runtime_error(icuError("unum_open", st).toStdString());
        }
    }
    // A qint64 has at most 19 digits, so sign and group separators fit well within 64 units.
    UChar out[64];
    const int32_t len = unum_formatInt64(s.numberFormat, n, out, 64, nullptr, &st);
    if (U_FAILURE(st)) throw std::runtime_error(icuError("unum_formatInt64", st).toStdString());
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(out), len);
}

QString oneDecimal(double value)
{
    State& s = state();
    UErrorCode st = U_ZERO_ERROR;
    // Opened once per formatting locale: opening one costs more than
    // formatting many figures with it.
    if (!s.oneDecimalFormat) {
        static const char16_t pattern[] = u"0.0";
        UNumberFormat* f = unum_open(UNUM_PATTERN_DECIMAL, reinterpret_cast<const UChar*>(pattern), 3,
                                     s.formatLocale.toUtf8().constData(), nullptr, &st);
        if (U_FAILURE(st)) throw std::runtime_error(icuError("unum_open", st).toStdString());
        // Halves away from zero, as the figures are rounded everywhere else.
        unum_setAttribute(f, UNUM_ROUNDING_MODE, UNUM_ROUND_HALFUP);
        s.oneDecimalFormat = f;
    }
    UChar out[64];
    const int32_t len = unum_formatDouble(s.oneDecimalFormat, value, out, 64, nullptr, &st);
    if (U_FAILURE(st)) throw std::runtime_error(icuError("unum_formatDouble", st).toStdString());
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(out), len);
}

} // namespace kirro
