// The program itself started where there is no desktop: one clear line, exit code 0, no abort.
#include "qstring_print.h"

#include <QDir>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <utility>

namespace {

TEST(StartUp, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWithZero)
{
    // A Wayland session without Qt's Wayland plugin is told apart from one that is unreachable.
    const bool waylandPlugin = !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"))
                                    .entryList({QStringLiteral("libqwayland*")})
                                    .isEmpty();
    const struct {
        const char* display;  // null: unset
        const char* wayland;
        const char* says;
    } cases[] = {
        {nullptr, nullptr, "No display to show the window on: DISPLAY and WAYLAND_DISPLAY are not set."},
        {":987", nullptr, "No display to show the window on: DISPLAY \":987\" cannot be reached."},
        {nullptr, "wayland-987",
         waylandPlugin ? "No display to show the window on: WAYLAND_DISPLAY \"wayland-987\" cannot be reached."
                       : "No display to show the window on: this is a Wayland session, and Qt's Wayland platform "
                         "plugin is missing; install the Debian package qt6-wayland."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (c.display) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        if (c.wayland) env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(c.wayland));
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

// What a user types to learn what it is: answered on stdout, with no display and no window.
TEST(StartUp, HelpAndVersionAnswerWithoutADisplayAndAnyOtherArgumentIsIgnored)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    const struct {
        QStringList arguments;
        const char* out;  // the start of what it prints
        const char* err;
    } cases[] = {
        {{QStringLiteral("--version")}, "vezizoreza 1.", ""},
        {{QStringLiteral("--help")}, "usage: vezizoreza [--help | --version]\n", ""},
        {{QStringLiteral("--frobnicate"), QStringLiteral("--version")}, "vezizoreza 1.", ""},
        // Not one of the two: the window is tried, and says there is no display.
        {{QStringLiteral("--frobnicate")}, "", "No display to show the window on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VEZIZOREZA_PATH), c.arguments);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 0);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // Each says what it should, and nothing goes to the other stream.
        for (const auto& [said, expected] : {std::pair{out, c.out}, std::pair{err, c.err}}) {
            if (*expected)
                EXPECT_TRUE(said.startsWith(QLatin1String(expected))) << said.toStdString();
            else
                EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        }
    }
}

}  // namespace
