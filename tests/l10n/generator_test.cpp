/*
 * Runs the Python generator as a separate process on a small catalogue and checks its exit code,
 * its messages and the files it writes. SetUp builds the catalogue in memory, a test changes
 * entries in it, and run writes it to a temporary directory and starts the generator. After that,
 * output holds what the generator printed and generated tells whether it wrote code. The tests
 * need python3 on the search path.
 */
#include <gtest/gtest.h>

#include "locales.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include "../support/source_dir.h"

namespace kirro {
namespace {

using test::kLocales;

// A small catalogue that the generator accepts; each test spoils one thing.
class GeneratorFixture : public ::testing::Test {
 protected:
  // Also called by hand between the rows of RefusesBadData, so it overwrites the entry of every
  // locale and undoes earlier changes.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // One plural message, one plain placeholder and two keys with the same text, which the shared
    // list ties together.
    const QJsonObject en{{QStringLiteral("dayCount"), QStringLiteral("{1, plural, =1 {1 day} other {{1} days}}")},
                         {QStringLiteral("greeting"), QStringLiteral("Hello {1}")},
                         {QStringLiteral("restA"), QStringLiteral("rest")},
                         {QStringLiteral("restB"), QStringLiteral("rest")}};
    files[QStringLiteral("en")] = en;
    for (const QString& loc : kLocales) {
      if (loc == QLatin1String("en")) continue;
      // zh_Hant inherits from zh, so it may leave keys out; in the other locales a missing key is
      // refused.
      if (loc == QLatin1String("zh_Hant")) {
        files[loc] = QJsonObject{};
        continue;
      }
      QJsonObject o;
      // Null marks a key as known but not translated, so it falls back to English.
      for (auto it = en.begin(); it != en.end(); ++it) o[it.key()] = QJsonValue::Null;
      files[loc] = o;
    }
    // Keys in one group must have the same text within a locale. Changing only restB in Swedish is
    // therefore refused.
    shared = QByteArray("[[\"restA\", \"restB\"]]");
  }

  void set(const QString& loc, const QString& key, const QJsonValue& value) { files[loc][key] = value; }

  // Runs the generator; returns its exit status and fills `output`.
  int run() {
    // Opening with WriteOnly empties an existing file, so nothing from an earlier run stays. Each
    // QFile closes at the end of its turn, before the generator starts.
    for (auto it = files.begin(); it != files.end(); ++it) {
      QFile f(dir.filePath(it.key() + QStringLiteral(".json")));
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QJsonDocument(it.value()).toJson());
    }
    QFile s(dir.filePath(QStringLiteral("shared.json")));
    EXPECT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(shared);
    // This file object lives until run returns, so it must be closed here; otherwise the generator
    // could read the file before the buffered data is written.
    s.close();
    QProcess p;
    // Puts errors and normal messages into one text, so the tests need not know which stream was
    // used.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("python3"), {sourcePath("/app/l10n/gen_l10n.py"), dir.path(),
                                        dir.filePath(QStringLiteral("out"))});
    EXPECT_TRUE(p.waitForFinished(60000));
    output = QString::fromUtf8(p.readAll());
    // A crash gives -1, which differs from both codes the tests expect, 0 and 1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  // One header stands for the whole output.
  bool generated() const { return QFile::exists(dir.filePath(QStringLiteral("out/app_localizations_base.h"))); }

  QTemporaryDir dir;
  // Locale name to its messages; each entry becomes one JSON file.
  QMap<QString, QJsonObject> files;
  QByteArray shared;
  QString output;
};

// German translates one of the four keys, so three fall back; French translates none, so all four
// do. zh_Hant has no entries but gets the greeting from zh, which leaves three.
TEST_F(GeneratorFixture, AcceptsGoodDataAndCountsEnglishFallbacks) {
  set(QStringLiteral("de"), QStringLiteral("greeting"), QStringLiteral("Hallo {1}"));
  set(QStringLiteral("ru"), QStringLiteral("dayCount"),
      QStringLiteral("{1, plural, one {{1} день} few {{1} дня} many {{1} дней} other {{1} дня}}"));
  set(QStringLiteral("ja"), QStringLiteral("dayCount"), QStringLiteral("{1, plural, =1 {1日} other {{1}日}}"));
  set(QStringLiteral("zh"), QStringLiteral("greeting"), QStringLiteral("你好{1}"));
  ASSERT_EQ(run(), 0) << output.toStdString();
  EXPECT_TRUE(generated());
  EXPECT_TRUE(output.contains(QStringLiteral("de: 3 of 4 keys fall back to English"))) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("fr: 4 of 4 keys fall back to English"))) << output.toStdString();
  // zh_Hant inherits zh's text, which is not a fallback.
  EXPECT_TRUE(output.contains(QStringLiteral("zh_Hant: 3 of 4 keys fall back to English"))) << output.toStdString();
}

// Each row breaks one rule, and reason is a piece of the message that must name it.
TEST_F(GeneratorFixture, RefusesBadData) {
  const struct {
    const char* locale;
    const char* key;
    const char* message;  // nullptr removes the key
    const char* reason;
  } cases[] = {
      {"de", "greeting", "Hallo {2}", "placeholders"},
      {"de", "greeting", "Hallo", "placeholders"},
      {"fr", "dayCount", "{1} jours", "placeholders"},
      {"de", "greeting", "Hallo {1, number}", "placeholders"},
      {"de", "greeting", nullptr, "missing"},
      {"de", "farewell", "Tschüss", "unknown key"},
      {"de", "dayCount", "{1, plural, one {1 Tag} few {{1} Tage} other {{1} Tage}}", "'few'"},
      {"ja", "dayCount", "{1, plural, one {1日} other {{1}日}}", "'one'"},
      {"ru", "dayCount", "{1, plural, one {{1} день}}", "no other form"},
      {"pl", "dayCount", "{1, plural, one {a} one {b} other {c}}", "twice"},
      {"es", "greeting", "Hola {1", "es: greeting"},
      {"es", "greeting", "Hola }", "unmatched"},
      {"sv", "restB", "vila", "restA, restB"},
      {"en", "greeting", "Hello {1} and {3}", "gap"},
      {"it", "greeting", "{1, select, a {x}}", "no other form"},
  };
  for (const auto& c : cases) {
    // The framework calls SetUp once per test, not per row; without this call the error of one row
    // would still be there in the next.
    SetUp();
    if (c.message) {
      set(QString::fromUtf8(c.locale), QString::fromUtf8(c.key), QString::fromUtf8(c.message));
    } else {
      files[QString::fromUtf8(c.locale)].remove(QString::fromUtf8(c.key));
    }
    // Python also exits with 1 on an uncaught exception, so the code alone does not prove a
    // refusal; the two text checks below do.
    EXPECT_EQ(run(), 1) << c.locale << " " << c.key << ": " << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("refused"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8(c.reason))) << c.reason << " in " << output.toStdString();
    EXPECT_FALSE(generated());
    // Clears the output directory, so a row that wrongly wrote files does not make the following
    // rows fail too.
    QDir(dir.filePath(QStringLiteral("out"))).removeRecursively();
  }
}

// In ICU message syntax a lone apostrophe is plain text, an apostrophe before a brace quotes it,
// and two apostrophes give one.
TEST_F(GeneratorFixture, ApostrophesFollowIcu) {
  set(QStringLiteral("en"), QStringLiteral("greeting"), QStringLiteral("Don't '{'keep'}' {1}''s"));
  ASSERT_EQ(run(), 0) << output.toStdString();
  QFile f(dir.filePath(QStringLiteral("out/app_localizations_en.cpp")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString code = QString::fromUtf8(f.readAll());
  // The placeholder splits the message in two literals: "Don't {keep} " before it and "'s" after
  // it.
  EXPECT_TRUE(code.contains(QStringLiteral("QStringLiteral(\"Don't {keep} \")"))) << code.toStdString();
  EXPECT_TRUE(code.contains(QStringLiteral("QStringLiteral(\"'s\")"))) << code.toStdString();
}

}  // namespace
}  // namespace kirro
