// The window under each Chinese font a Debian desktop may have, alone or beside another: every
// label, group title and button text whole and drawn, in its inventory rectangle. Each font set
// is a fontconfig file of its own, read by a text-fit process of its own; the window of each is
// saved as fonts-SET.png in the test's folder, to be looked at.
#include "support/qstring_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kMicroHei = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
const QString kZenHei = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");
const QString kDroid = QStringLiteral("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf");
const QStringList kNoto = {QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),
                           QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"),
                           QStringLiteral("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"),
                           QStringLiteral("/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc")};
// The Latin face every desktop has; Tahoma comes from fonts-wine, which the program loads itself.
const QStringList kDejaVu = {QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                             QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")};

struct Verdict {
    QString text;      // "ok", or what is wrong
    QString families;  // where the glyphs came from
};

class FontSets : public ::testing::Test {
protected:
    // Runs text-fit with only `files` (and DejaVu Sans) for fontconfig to find, the system's
    // rules otherwise, but none that reads the user's own fonts.
    QMap<QString, Verdict> Fit(const QString& name, const QStringList& files, const QStringList& options = {})
    {
        QMap<QString, Verdict> verdicts;
        const QDir set(dir_.filePath(name));
        EXPECT_TRUE(QDir().mkpath(set.filePath(QStringLiteral("fonts"))));
        EXPECT_TRUE(QDir().mkpath(set.filePath(QStringLiteral("conf.d"))));
        for (const QString& file : files + kDejaVu) {
            EXPECT_TRUE(QFile::exists(file)) << file.toStdString() << " is missing: scripts/setup installs it";
            QFile::link(file, set.filePath(QStringLiteral("fonts/") + QFileInfo(file).fileName()));
        }
        for (const QFileInfo& rule :
             QDir(QStringLiteral("/etc/fonts/conf.d")).entryInfoList({QStringLiteral("*.conf")}))
            if (rule.fileName() != QLatin1String("50-user.conf"))
                QFile::link(rule.absoluteFilePath(), set.filePath(QStringLiteral("conf.d/") + rule.fileName()));
        QFile conf(set.filePath(QStringLiteral("fonts.conf")));
        EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
                   "<dir>" +
                   QFile::encodeName(set.filePath(QStringLiteral("fonts"))) +
                   "</dir>\n"
                   "<cachedir>" +
                   QFile::encodeName(set.filePath(QStringLiteral("cache"))) +
                   "</cachedir>\n"
                   "<include>" +
                   QFile::encodeName(set.filePath(QStringLiteral("conf.d"))) +
                   "</include>\n"
                   "</fontconfig>\n");
        conf.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FONTCONFIG_FILE"), conf.fileName());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        QProcess fit;
        fit.setProcessEnvironment(env);
        fit.start(QStringLiteral(TEXT_FIT_PATH),
                  options + QStringList{QDir::current().filePath(QStringLiteral("fonts-%1.png").arg(name))});
        EXPECT_TRUE(fit.waitForFinished(120000));
        EXPECT_EQ(fit.exitCode(), 0) << fit.readAllStandardError().toStdString();
        for (const QString& line : QString::fromUtf8(fit.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() == 3) verdicts.insert(fields[0], {fields[1], fields[2]});
        }
        return verdicts;
    }

    QTemporaryDir dir_;
};

// The texts of every kind of control, each tight somewhere: the footer's 12 px, "V1.0" in its
// 24 px, the titles over their frames, the widest button text, the status line.
const char* const kControls[] = {"GroupBox1", "GroupBox4", "Label1",  "Label28",           "Label32",
                                 "Label27",   "LabelPort", "Button6", "ButtonSendWithCRC", "ButtonClrSendData"};

TEST_F(FontSets, EveryTextIsWholeWithEachChineseFontAloneOrBesideAnother)
{
    const struct {
        const char* name;
        QStringList files;
        const char* chineseFace;  // the face the Chinese glyphs come from
    } sets[] = {
        {"microhei", {kMicroHei}, "WenQuanYi Micro Hei"},
        {"noto", kNoto, "Noto Sans CJK SC"},
        {"microhei+noto", QStringList{kMicroHei} + kNoto, "WenQuanYi Micro Hei"},
        {"zenhei", {kZenHei}, "WenQuanYi Zen Hei"},
        {"droid", {kDroid}, "Droid Sans Fallback"},
    };
    for (const auto& s : sets) {
        SCOPED_TRACE(s.name);
        const QMap<QString, Verdict> verdicts = Fit(QString::fromLatin1(s.name), s.files);
        for (const char* control : kControls) EXPECT_TRUE(verdicts.contains(QLatin1String(control))) << control;
        EXPECT_GE(verdicts.size(), 50);
        for (auto it = verdicts.begin(); it != verdicts.end(); ++it) {
            EXPECT_EQ(it->text, QStringLiteral("ok")) << it.key().toStdString() << " in " << it->families.toStdString();
            // Chinese glyphs of the Simplified forms, not those of another region's face.
            if (it.key() == QLatin1String("Label27")) continue;  // "V1.0" has no Chinese
            EXPECT_TRUE(it->families.contains(QLatin1String(s.chineseFace)))
                << it.key().toStdString() << ": " << it->families.toStdString();
        }
    }
}

// What the check sees when a text is cut or has no glyphs: Qt's own placement under Noto's tall
// ascent cuts the labels and titles, and a machine without a Chinese face draws boxes.
TEST_F(FontSets, TheCheckSeesCutTextsAndBoxes)
{
    const QMap<QString, Verdict> cut =
        Fit(QStringLiteral("noto-qt-placement"), kNoto, {QStringLiteral("--qt-placement")});
    for (const char* control : {"GroupBox1", "Label1", "Label32"})
        EXPECT_TRUE(cut.value(QLatin1String(control)).text.startsWith(QLatin1String("clipped"))) << control;

    const QMap<QString, Verdict> latin = Fit(QStringLiteral("latin"), {});
    EXPECT_TRUE(latin.value(QStringLiteral("Label1")).text.startsWith(QLatin1String("boxes"))) << "Label1";
    EXPECT_TRUE(latin.value(QStringLiteral("Button1")).text.startsWith(QLatin1String("boxes"))) << "Button1";
    EXPECT_EQ(latin.value(QStringLiteral("Label27")).text, QStringLiteral("ok"));  // "V1.0" needs no Chinese face
}

}  // namespace
