#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include "../support/source_dir.h"

// Every locale ships whole: no message of the real catalogue shows English
// in another language.

namespace kirro {
namespace {

const QStringList kLocales = {QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("it"),
                              QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("nl"), QStringLiteral("pl"),
                              QStringLiteral("pt"), QStringLiteral("ru"), QStringLiteral("sv"), QStringLiteral("uk"),
                              QStringLiteral("zh"), QStringLiteral("zh_Hant")};

// Read when a test runs: the shared main names the source tree.
QString dataDir() { return sourcePath("/app/l10n"); }

// The keys a locale file still leaves untranslated, to name them in a failure.
QStringList untranslated(const QString& loc) {
  QFile f(dataDir() + QStringLiteral("/%1.json").arg(loc));
  if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("(no file)")};
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  QStringList keys;
  for (auto it = o.begin(); it != o.end(); ++it)
    if (it.value().isNull()) keys << it.key();
  return keys;
}

TEST(L10nComplete, NoLocaleFallsBackToEnglish) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("python3"), {dataDir() + QStringLiteral("/gen_l10n.py"), dataDir(), out.path()});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString output = QString::fromUtf8(p.readAll());
  ASSERT_EQ(p.exitCode(), 0) << output.toStdString();
  for (const QString& loc : kLocales) {
    // zh_Hant counts what it inherits from zh, so an untranslated zh key shows there too.
    EXPECT_TRUE(output.contains(QStringLiteral("l10n: %1: 0 of ").arg(loc)))
        << output.toStdString() << loc.toStdString() << " leaves: " << untranslated(loc).join(u' ').toStdString();
  }
}

}  // namespace
}  // namespace kirro
