// A save killed at any moment, 200 times: the file always reads back as the old contents or
// the new, never anything else.
#include "qstring_print.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(SaveKilled, TheFileIsAlwaysTheOldOrTheNewContents)
{
    QTemporaryDir dir;
    const std::string saver = INI_SAVER_PATH;
    auto contentsOf = [&](const char* set) {
        const QString path = dir.filePath(QStringLiteral("expected-%1.ini").arg(QLatin1String(set)));
        const std::string p = path.toStdString();
        EXPECT_EQ(Wait(Spawn({saver, p, "once", "A"})), 0);
        if (set[0] == 'B') {
            EXPECT_EQ(Wait(Spawn({saver, p, "once", "B"})), 0);
        }
        return Read(path);
    };
    const QByteArray a = contentsOf("A");
    const QByteArray b = contentsOf("B");
    ASSERT_NE(a, b);
    ASSERT_GT(b.size(), 10000);  // long enough to be caught half-written

    const QString file = dir.filePath(QStringLiteral("modbus_cfg.ini"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(Spawn({saver, file.toStdString(), "once", "A"})), 0);
    // Kills from half a start-up on to well into the saving loop.
    const int once =
        int(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> delay(once / 2, 2 * once + 20000);
    int seenA = 0, seenB = 0;
    for (int i = 0; i < 200; ++i) {
        const pid_t pid = Spawn({saver, file.toStdString(), "loop"});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        kill(pid, SIGKILL);
        Wait(pid);
        const QByteArray now = Read(file);
        ASSERT_TRUE(now == a || now == b) << "after kill " << i << ": " << now.size() << " bytes";
        (now == a ? seenA : seenB)++;
    }
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);  // kills did land while saves were under way
    RecordProperty("old", seenA);
    RecordProperty("new", seenB);
}

}  // namespace
