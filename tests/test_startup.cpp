// The program itself started where there is no desktop: one clear line, exit code 0, no abort.
#include "qstring_print.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

TEST(StartUp, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWithZero)
{
    const struct {
        const char* display;  // null: unset
        const char* says;
    } cases[] = {
        {nullptr, "No display to show the window on: DISPLAY and WAYLAND_DISPLAY are not set."},
        {":987", "No display to show the window on: DISPLAY \":987\" cannot be reached."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (c.display) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VEZIZOREZA_PATH), {});
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), QString::fromUtf8(c.says) + u'\n');
    }
}

}  // namespace
