// The copy of fontconfig's configuration against fontconfig's own reading of
// the same files: a small configuration in a temporary folder (a start file,
// a conf.d folder with a link and files fontconfig skips, a missing file,
// the user's file under HOME/.config, a font folder named relative to the
// start file), named by FONTCONFIG_FILE.
#include "platform/font_config_copy.h"
#include "../support/source_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fontconfig/fontconfig.h>
#include <functional>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace kirro;

namespace {

QString rule(const char* property, const char* value)
{
    return QStringLiteral("<match target=\"pattern\"><edit name=\"%1\" mode=\"assign\">%2</edit></match>\n")
        .arg(QLatin1String(property), QLatin1String(value));
}

QString document(const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                          "<fontconfig>\n<!-- a comment -->\n%1</fontconfig>\n")
        .arg(body);
}

class Fixture {
public:
    Fixture()
    {
        for (const char* d : {"conf.d", "avail", "home/.config/fontconfig", "xdg", "fonts", "cache"})
            QDir(root()).mkpath(d);
        write("fonts.conf",
              document(QStringLiteral("<dir prefix=\"relative\">fonts</dir>\n<cachedir>%1/cache</cachedir>\n"
                                      "<match target=\"pattern\"><edit name=\"family\" mode=\"append\">"
                                      "<string>Tom &amp; Jerry</string>\n  <string>  </string></edit></match>\n"
                                      "<include ignore_missing=\"yes\">%1/conf.d</include>\n"
                                      "<include ignore_missing=\"yes\">%1/missing.conf</include>\n"
                                      "<include ignore_missing=\"yes\" prefix=\"xdg\">"
                                      "fontconfig/fonts.conf</include>\n")
                           .arg(root()) +
                       rule("hintstyle", "<const>hintfull</const>")));
        // Overridden by the start file's rule after the include: the order counts.
        write("conf.d/10-a.conf",
              document(rule("rgba", "<const>rgb</const>") + rule("hintstyle", "<const>hintslight</const>")));
        write("avail/20-b.conf", document(rule("antialias", "<bool>false</bool>")));
        QFile::link(QStringLiteral("../avail/20-b.conf"), path("conf.d/20-b.conf"));
        // Not read: no leading digit, no .conf.
        write("conf.d/a.conf", document(rule("embolden", "<bool>true</bool>")));
        write("conf.d/README", QStringLiteral("not a configuration"));
        write("home/.config/fontconfig/fonts.conf", document(rule("lcdfilter", "<const>lcdlight</const>")));
        QFile::copy(sourcePath("/assets/fonts/BricolageGrotesque_400Regular.ttf"), path("fonts/a.ttf"));
        qputenv("FONTCONFIG_FILE", path("fonts.conf").toUtf8());
        // The user's file is found under HOME/.config.
        qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", path("home").toUtf8());
        qunsetenv("FONTCONFIG_PATH");
        // The configuration read from the files is the current one.
        {
            // fontconfig 2.14.1 keeps the real path of a file that names a
            // folder relative to itself: its own reading is left out of the
            // leak check (the copy names that folder in full).
#if defined(__SANITIZE_ADDRESS__)
            __lsan::ScopedDisabler fontconfigOwn;
#endif
            files_ = FcInitLoadConfigAndFonts();
        }
        FcConfigSetCurrent(files_);
    }
    ~Fixture()
    {
        qunsetenv("FONTCONFIG_FILE");
        qunsetenv("FONTCONFIG_PATH");
        qunsetenv("XDG_CONFIG_HOME");
        FcConfigDestroy(files_);
    }

    QString root() const { return dir_.path(); }
    QString path(const char* relative) const { return root() + u'/' + QLatin1String(relative); }
    QString copy() const { return path("copy.conf"); }
    FcConfig* files() const { return files_; }
    void write(const char* relative, const QString& text) const
    {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

private:
    QTemporaryDir dir_;
    FcConfig* files_ = nullptr;
};

// A request as the rules leave it.
FcPattern* substituted(FcConfig* config)
{
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("Probe"));
    FcConfigSubstitute(config, p, FcMatchPattern);
    return p;
}

QByteArray unparsed(FcConfig* config)
{
    FcPattern* p = substituted(config);
    FcDefaultSubstitute(p);
    FcChar8* s = FcNameUnparse(p);
    QByteArray out(reinterpret_cast<const char*>(s));
    FcStrFree(s);
    FcPatternDestroy(p);
    return out;
}

QStringList fontDirs(FcConfig* config)
{
    QStringList out;
    FcStrList* list = FcConfigGetFontDirs(config);
    while (FcChar8* s = FcStrListNext(list)) out.append(QString::fromUtf8(reinterpret_cast<const char*>(s)));
    FcStrListDone(list);
    return out;
}

} // namespace

TEST(FontConfigCopy, ReadsAsFontconfigReadsTheFiles)
{
    Fixture fx;
    ASSERT_TRUE(saveFontConfigCopy(fx.copy(), {}));
    ASSERT_TRUE(useFontConfigCopy(fx.copy()));
    FcConfig* copied = FcConfigGetCurrent();
    ASSERT_NE(copied, fx.files());

    EXPECT_EQ(unparsed(copied), unparsed(fx.files()));
    EXPECT_EQ(fontDirs(copied), fontDirs(fx.files()));
    EXPECT_TRUE(fontDirs(copied).contains(fx.path("fonts"))) << fontDirs(copied).join(u',').toStdString();
    FcFontSet* fonts = FcConfigGetFonts(copied, FcSetSystem);
    ASSERT_TRUE(fonts);
    EXPECT_EQ(fonts->nfont, 1);

    // What each part of the fixture says, so the comparison above covers it.
    FcPattern* p = substituted(copied);
    int hint = -1, rgba = -1, lcd = -1;
    FcBool antialias = FcTrue, embolden = FcFalse;
    FcChar8* second = nullptr;
    EXPECT_EQ(FcPatternGetInteger(p, FC_HINT_STYLE, 0, &hint), FcResultMatch);
    EXPECT_EQ(hint, FC_HINT_FULL);
    EXPECT_EQ(FcPatternGetInteger(p, FC_RGBA, 0, &rgba), FcResultMatch);
    EXPECT_EQ(rgba, FC_RGBA_RGB);
    EXPECT_EQ(FcPatternGetBool(p, FC_ANTIALIAS, 0, &antialias), FcResultMatch);
    EXPECT_EQ(antialias, FcFalse);
    EXPECT_EQ(FcPatternGetInteger(p, FC_LCD_FILTER, 0, &lcd), FcResultMatch);
    EXPECT_EQ(lcd, FC_LCD_LIGHT);
    EXPECT_NE(FcPatternGetBool(p, FC_EMBOLDEN, 0, &embolden), FcResultMatch);
    ASSERT_EQ(FcPatternGetString(p, FC_FAMILY, 1, &second), FcResultMatch);
    EXPECT_STREQ(reinterpret_cast<const char*>(second), "Tom & Jerry");
    // The space between elements goes; a value's own spaces stay.
    FcChar8* third = nullptr;
    ASSERT_EQ(FcPatternGetString(p, FC_FAMILY, 2, &third), FcResultMatch);
    EXPECT_STREQ(reinterpret_cast<const char*>(third), "  ");
    FcPatternDestroy(p);
}

TEST(FontConfigCopy, IsSetAsideWhenWhatItWasMadeFromChanges)
{
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> changes = {
        {"nothing", [](Fixture&) {}},
        {"an included file edited", [](Fixture& fx) {
             fx.write("conf.d/10-a.conf", document(rule("rgba", "<const>bgr</const>")));
         }},
        {"a file added to the folder", [](Fixture& fx) {
             fx.write("conf.d/30-c.conf", document(rule("embolden", "<bool>true</bool>")));
         }},
        {"a file removed from the folder", [](Fixture& fx) { QFile::remove(fx.path("conf.d/10-a.conf")); }},
        {"a missing file created", [](Fixture& fx) {
             fx.write("missing.conf", document(rule("embolden", "<bool>true</bool>")));
         }},
        {"a link pointed elsewhere", [](Fixture& fx) {
             fx.write("avail/other.conf", document(rule("embolden", "<bool>true</bool>")));
             QFile::remove(fx.path("conf.d/20-b.conf"));
             QFile::link(QStringLiteral("../avail/other.conf"), fx.path("conf.d/20-b.conf"));
         }},
        {"the user's file removed", [](Fixture& fx) { QFile::remove(fx.path("home/.config/fontconfig/fonts.conf")); }},
        {"an XDG_CONFIG_HOME set", [](Fixture& fx) { qputenv("XDG_CONFIG_HOME", fx.path("xdg").toUtf8()); }},
        {"another start file", [](Fixture& fx) {
             QFile::copy(fx.path("fonts.conf"), fx.path("other.conf"));
             qputenv("FONTCONFIG_FILE", fx.path("other.conf").toUtf8());
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        Fixture fx;
        ASSERT_TRUE(saveFontConfigCopy(fx.copy(), {}));
        FcConfig* before = FcConfigGetCurrent();
        change(fx);
        const bool unchanged = std::string(what) == "nothing";
        EXPECT_EQ(useFontConfigCopy(fx.copy()), unchanged);
        // Set aside, the copy changes nothing.
        if (!unchanged) {
            EXPECT_EQ(FcConfigGetCurrent(), before);
        }
    }
}

TEST(FontConfigCopy, NoCopyOfAConfigurationItCannotStandFor)
{
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> cases = {
        {"a required file missing", [](Fixture& fx) {
             fx.write("conf.d/40-d.conf",
                      document(QStringLiteral("<include>%1/nowhere.conf</include>\n").arg(fx.root())));
         }},
        {"a file that is no XML",
         [](Fixture& fx) { fx.write("conf.d/40-d.conf", QStringLiteral("<fontconfig><match>")); }},
        {"names looked up along FONTCONFIG_PATH", [](Fixture& fx) {
             qputenv("FONTCONFIG_PATH", fx.root().toUtf8());
         }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        Fixture fx;
        ASSERT_TRUE(saveFontConfigCopy(fx.copy(), {}));
        change(fx);
        // A copy made before is set aside, and none is written.
        EXPECT_FALSE(saveFontConfigCopy(fx.copy(), {}));
        EXPECT_FALSE(useFontConfigCopy(fx.copy()));
    }
}
