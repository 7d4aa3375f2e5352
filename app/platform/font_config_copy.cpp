#include "platform/font_config_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kirro {

namespace {

// The copy's first lines: the format, fontconfig's version and the
// environment that fontconfig's names depend on (which file it starts from,
// and the folders "~" and prefix="xdg" stand for). A copy made under other
// values is not used.
QByteArray copyHeader()
{
    QByteArray h = "kirro fontconfig copy 1\nversion\t" + QByteArray::number(FcGetVersion()) + '\n';
    for (const char* name : {"FONTCONFIG_FILE", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        h += "env\t";
        h += name;
        if (const char* value = std::getenv(name)) {
            h += '\t';
            h += value;
        }
        h += '\n';
    }
    return h;
}

// Names looked up along a list of folders, or under another root, are
// left to fontconfig itself.
bool followable()
{
    for (const char* name : {"FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"}) {
        const char* value = std::getenv(name);
        if (value && *value) return false;
    }
    // An empty XDG_CONFIG_HOME is read differently by versions of fontconfig.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    return !(xdg && !*xdg);
}

QByteArray fromFc(FcChar8* s)
{
    if (!s) return {};
    QByteArray b(reinterpret_cast<const char*>(s));
    FcStrFree(s);
    return b;
}

// What fontconfig reads for a name (empty: its starting file): a file or
// folder, or nothing.
QByteArray lookUp(FcConfig* config, const QByteArray& name)
{
    return fromFc(FcConfigGetFilename(
        config, name.isEmpty() ? nullptr : reinterpret_cast<const FcChar8*>(name.constData())));
}

// Enough of a file's or folder's state to tell it changed: a folder's
// times move when an entry is added, removed or renamed. `st` receives the
// state it was read from.
QByteArray identity(const QByteArray& path, struct stat& st)
{
    if (::stat(path.constData(), &st) != 0) return QByteArrayLiteral("-");
    QByteArray id;
    for (const long long n : {(long long)st.st_dev, (long long)st.st_ino, (long long)st.st_mode, (long long)st.st_size,
                              (long long)st.st_mtim.tv_sec, (long long)st.st_mtim.tv_nsec,
                              (long long)st.st_ctim.tv_sec, (long long)st.st_ctim.tv_nsec}) {
        id += QByteArray::number(n);
        id += ' ';
    }
    return id;
}

QByteArray identity(const QByteArray& path)
{
    struct stat st {};
    return identity(path, st);
}

QByteArray dirName(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The name fontconfig keeps a read file under, so that it reads each file
// once: one link followed, then the path tidied.
QByteArray realName(const QByteArray& file)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(file.constData(), buf, sizeof buf - 1);
    QByteArray r = file;
    if (n >= 0) {
        const QByteArray target(buf, n);
        r = target.startsWith('/') ? target : dirName(file) + '/' + target;
    }
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(r)));
}

// The files of a folder that fontconfig reads, [0-9]*.conf, in its order
// (bytes): a folder's times alone may not move when two changes come
// within one tick of the file system's clock.
std::optional<QList<QByteArray>> confNames(const QByteArray& folder)
{
    DIR* d = ::opendir(folder.constData());
    if (!d) return std::nullopt;
    QList<QByteArray> names;
    while (dirent* e = ::readdir(d)) {
        const QByteArray n(e->d_name);
        if (n.size() > 5 && n.at(0) >= '0' && n.at(0) <= '9' && n.endsWith(".conf")) names.append(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// fontconfig's reading of a boolean attribute.
std::optional<bool> lexBool(const QString& s)
{
    if (s.isEmpty()) return std::nullopt;
    const QChar c = s.at(0);
    if (QStringLiteral("tTyY1").contains(c)) return true;
    if (QStringLiteral("fFnN0").contains(c)) return false;
    if ((c == u'o' || c == u'O') && s.size() > 1) {
        const QChar d = s.at(1);
        if (d == u'n' || d == u'N') return true;
        if (d == u'f' || d == u'F') return false;
    }
    return std::nullopt;
}

// Follows the configuration as fontconfig reads it (its start file, each
// <include> where it stands, a folder's [0-9]*.conf files in byte order,
// each file once) and writes it out as one document.
class Flattener {
public:
    Flattener() : resolver_(FcConfigCreate()), out_(&xml_)
    {
        out_.writeStartDocument();
        out_.writeStartElement(QStringLiteral("fontconfig"));
    }
    ~Flattener() { FcConfigDestroy(resolver_); }

    // False where the copy cannot stand for what fontconfig does.
    bool run()
    {
        if (!resolver_ || !include({}, true)) return false;
        out_.writeEndElement();
        out_.writeEndDocument();
        return !out_.hasError();
    }
    // The document alone, and the copy: the header, what it was made from
    // and the document.
    const QByteArray& document() const { return xml_; }
    QByteArray copy() const { return copyHeader() + deps_ + "xml\n" + xml_; }

private:
    bool record(const char* kind, const QByteArray& a, const QByteArray& b)
    {
        for (const QByteArray* s : {&a, &b})
            if (s->contains('\n') || s->contains('\t')) return false;
        deps_ += kind;
        deps_ += '\t' + a + '\t' + b + '\n';
        return true;
    }

    // One name, as fontconfig's parse of it; false where the copy cannot
    // stand for what fontconfig does (its errors included).
    bool include(const QByteArray& name, bool required)
    {
        const QByteArray file = lookUp(resolver_, name);
        // A folder's file is found under its own name; its state is checked below.
        if (file != name && !record("name", file, name)) return false;
        if (file.isEmpty()) return !required;
        const QByteArray real = realName(file);
        if (seen_.contains(real)) return true;
        seen_.insert(real);
        // A link is checked as well as the file it leads to.
        struct stat st {};
        const QByteArray realId = identity(real, st);
        if (!record("stat", real, realId) || (file != real && !record("stat", file, identity(file))))
            return false;
        if (realId == "-") return false;
        if (S_ISDIR(st.st_mode)) return includeFolder(real, required);
        if (!S_ISREG(st.st_mode)) return false;
        return copyFile(file, real);
    }

    bool includeFolder(const QByteArray& folder, bool required)
    {
        std::optional<QList<QByteArray>> names = confNames(folder);
        if (!names) return false;
        QList<QByteArray> files;
        for (const QByteArray& n : *names) files.append(folder + '/' + n);
        if (!record("list", folder, names->join('/'))) return false;
        for (const QByteArray& f : files)
            if (!include(f, required)) return false;
        return true;
    }

    bool copyFile(const QByteArray& file, const QByteArray& real)
    {
        QFile f(QFile::decodeName(real));
        if (!f.open(QIODevice::ReadOnly)) return false;
        QXmlStreamReader r(f.readAll());
        r.setNamespaceProcessing(false);
        // For each open element, whether it holds elements: the white space
        // between them means nothing to fontconfig and is left out (a quarter
        // of the parse), while an element's own text keeps every space.
        QList<bool> holdsElements;
        QString space;
        while (!r.atEnd()) {
            switch (r.readNext()) {
            case QXmlStreamReader::StartElement: {
                if (holdsElements.isEmpty()) {
                    if (r.qualifiedName() != QLatin1String("fontconfig")) return false;
                    holdsElements.append(false);
                    break;
                }
                holdsElements.last() = true;
                space.clear();
                const QString tag = r.qualifiedName().toString();
                const QXmlStreamAttributes attrs = r.attributes();
                if (tag == QLatin1String("include")) {
                    if (!includeElement(attrs, r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement)))
                        return false;
                    break;
                }
                if ((tag == QLatin1String("dir") || tag == QLatin1String("cachedir") ||
                     tag == QLatin1String("remap-dir")) &&
                    attrs.value(QLatin1String("prefix")) == QLatin1String("relative")) {
                    // Relative to the file that names it: spelled out here.
                    const QString text = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                    out_.writeStartElement(tag);
                    for (const QXmlStreamAttribute& a : attrs)
                        if (a.qualifiedName() != QLatin1String("prefix")) out_.writeAttribute(a);
                    out_.writeCharacters(QFile::decodeName(dirName(file)) + u'/' + text);
                    out_.writeEndElement();
                    break;
                }
                out_.writeStartElement(tag);
                out_.writeAttributes(attrs);
                holdsElements.append(false);
                break;
            }
            case QXmlStreamReader::EndElement:
                if (holdsElements.isEmpty()) return false;
                if (!holdsElements.takeLast() && !space.isEmpty()) out_.writeCharacters(space);
                space.clear();
                if (!holdsElements.isEmpty()) out_.writeEndElement();
                break;
            case QXmlStreamReader::Characters:
                if (holdsElements.isEmpty()) break;
                if (r.isWhitespace()) {
                    space += r.text();
                } else {
                    out_.writeCharacters(space + r.text().toString());
                    space.clear();
                }
                break;
            default:
                break;
            }
        }
        return !r.hasError() && holdsElements.isEmpty();
    }

    bool includeElement(const QXmlStreamAttributes& attrs, const QString& text)
    {
        bool ignoreMissing = false;
        if (attrs.hasAttribute(QLatin1String("ignore_missing"))) {
            const std::optional<bool> b = lexBool(attrs.value(QLatin1String("ignore_missing")).toString());
            if (!b) return false;
            ignoreMissing = *b;
        }
        QByteArray name = QFile::encodeName(text);
        if (attrs.value(QLatin1String("prefix")) == QLatin1String("xdg")) {
            QByteArray base = qgetenv("XDG_CONFIG_HOME");
            if (base.isEmpty()) {
                // fontconfig's own string, not a copy.
                const FcChar8* home = FcConfigHome();
                if (!home || !*home) return false;
                base = QByteArray(reinterpret_cast<const char*>(home)) + "/.config";
            }
            name = base + '/' + name;
        }
        return include(name, !ignoreMissing);
    }

    FcConfig* resolver_;
    QByteArray xml_;
    QXmlStreamWriter out_;
    QByteArray deps_;
    QSet<QByteArray> seen_;
};

QList<QByteArray> strings(FcStrList* list)
{
    QList<QByteArray> out;
    if (!list) return out;
    while (FcChar8* s = FcStrListNext(list)) out.append(reinterpret_cast<const char*>(s));
    FcStrListDone(list);
    return out;
}

// What `describe` says of each font of a set.
QList<QByteArray> eachFont(FcConfig* config, FcSetName set, QByteArray (*describe)(FcPattern*))
{
    QList<QByteArray> out;
    FcFontSet* fonts = FcConfigGetFonts(config, set);
    for (int i = 0; fonts && i < fonts->nfont; ++i) out.append(describe(fonts->fonts[i]));
    return out;
}

QByteArray fileOf(FcPattern* font)
{
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetString(font, FC_FILE, 0, &file);
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return QByteArray(file ? reinterpret_cast<const char*>(file) : "") + ':' + QByteArray::number(index);
}

QByteArray familyOf(FcPattern* font)
{
    FcChar8* family = nullptr;
    FcPatternGetString(font, FC_FAMILY, 0, &family);
    return family ? QByteArray(reinterpret_cast<const char*>(family)) : QByteArray();
}

// What the rules make of a request and which font answers it: the two
// steps of a font engine's set-up and of a fallback.
QByteArray answer(FcConfig* config, const QByteArray& family, const char* lang, double pixels)
{
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcPatternAddDouble(p, FC_PIXEL_SIZE, pixels);
    FcConfigSubstitute(config, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    QByteArray a = fromFc(FcNameUnparse(p));
    FcResult result = FcResultNoMatch;
    if (FcPattern* m = FcFontMatch(config, p, &result)) {
        // The font and what drawing it takes; its character and language
        // sets come from the font's own cache.
        FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_PIXEL_SIZE,
            FC_HINTING, FC_HINT_STYLE, FC_ANTIALIAS, FC_AUTOHINT, FC_RGBA, FC_LCD_FILTER, FC_EMBOLDEN,
            FC_EMBEDDED_BITMAP, FC_MATRIX, FC_FONT_FEATURES, nullptr);
        FcPattern* drawn = FcPatternFilter(m, os);
        a += '\n' + fromFc(FcNameUnparse(drawn));
        FcPatternDestroy(drawn);
        FcObjectSetDestroy(os);
        FcPatternDestroy(m);
    }
    FcPatternDestroy(p);
    return a;
}

bool sameConfig(FcConfig* a, FcConfig* b)
{
    if (strings(FcConfigGetFontDirs(a)) != strings(FcConfigGetFontDirs(b))) return false;
    if (strings(FcConfigGetCacheDirs(a)) != strings(FcConfigGetCacheDirs(b))) return false;
    for (FcSetName set : {FcSetSystem, FcSetApplication})
        if (eachFont(a, set, fileOf) != eachFont(b, set, fileOf)) return false;
    // The generic names (which most rules lead through: aliases, hinting,
    // language) and the app's own families, requested and matched.
    QList<QByteArray> probes = {"sans-serif", "serif", "monospace", "system-ui", "emoji"};
    for (const QByteArray& family : eachFont(a, FcSetApplication, familyOf))
        if (!family.isEmpty() && !probes.contains(family)) probes.append(family);
    for (const QByteArray& family : probes)
        for (const char* lang : {"en", "ja"})
            for (double pixels : {9.0, 16.0})
                if (answer(a, family, lang, pixels) != answer(b, family, lang, pixels)) return false;
    return true;
}

FcConfig* parse(const QByteArray& xml, const QByteArray& appFontDir)
{
    FcConfig* c = FcConfigCreate();
    if (!c) return nullptr;
    if (!FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(xml.constData()), FcTrue) ||
        !FcConfigBuildFonts(c) ||
        (!appFontDir.isEmpty() &&
         !FcConfigAppFontAddDir(c, reinterpret_cast<const FcChar8*>(appFontDir.constData())))) {
        FcConfigDestroy(c);
        return nullptr;
    }
    return c;
}

} // namespace

// Before the application object no QObject may be made off the main
// thread (the first thread to make one becomes Qt's main thread): the copy
// is found and read without one.
QString fontConfigCopyPath()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty()) base = qEnvironmentVariable("HOME") + QStringLiteral("/.cache");
    return base + QStringLiteral("/Kirro/fontconfig.conf");
}

namespace {
std::optional<QByteArray> readWhole(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QByteArray data;
    char buf[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, n);
    ::close(fd);
    if (n < 0) return std::nullopt;
    return data;
}
} // namespace

bool useFontConfigCopy(const QString& path)
{
    if (!followable()) return false;
    const std::optional<QByteArray> read = readWhole(path);
    if (!read) return false;
    const QByteArray& data = *read;
    const QByteArray header = copyHeader();
    if (!data.startsWith(header)) return false;
    FcConfig* config = FcConfigCreate();
    if (!config) return false;
    bool current = true;
    qsizetype at = header.size();
    qsizetype xmlAt = -1;
    while (current && at < data.size()) {
        const qsizetype end = data.indexOf('\n', at);
        if (end < 0) {
            current = false;
            break;
        }
        const QList<QByteArray> fields = data.mid(at, end - at).split('\t');
        at = end + 1;
        if (fields.size() == 1 && fields[0] == "xml") {
            xmlAt = at;
            break;
        }
        if (fields.size() != 3) current = false;
        else if (fields[0] == "name") current = lookUp(config, fields[2]) == fields[1];
        else if (fields[0] == "stat") current = identity(fields[1]) == fields[2];
        else if (fields[0] == "list")
            current = confNames(fields[1]).value_or(QList<QByteArray>{"/"}).join('/') == fields[2];
        else current = false;
    }
    if (!current || xmlAt < 0 ||
        !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(data.constData() + xmlAt), FcTrue) ||
        !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return false;
    }
    // fontconfig 2.14 takes a reference of its own for the current
    // configuration; with an older one the one made here stays (not all of
    // them took one).
    if (FcGetVersion() >= 21400) FcConfigDestroy(config);
    return true;
}

bool saveFontConfigCopy(const QString& path, const QByteArray& appFontDir)
{
    // A copy made before is set aside whatever comes of this one.
    QFile::remove(path);
    if (!followable()) return false;
    Flattener flat;
    if (!flat.run()) return false;
    FcConfig* current = FcConfigReference(nullptr);
    FcConfig* mine = parse(flat.document(), appFontDir);
    const bool same = current && mine && sameConfig(current, mine);
    if (mine) FcConfigDestroy(mine);
    if (current) FcConfigDestroy(current);
    if (!same) return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(flat.copy());
    return out.commit();
}

} // namespace kirro
