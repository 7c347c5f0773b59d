// A save killed at any moment, 200 times: the file always reads back as the old contents or
// the new, never anything else, a save that was done is kept, and the next save takes away what
// the killed ones left.
#include "support/child.h"
#include "support/files.h"
#include "support/qstring_print.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

TEST(SaveKilled, TheFileIsAlwaysTheOldOrTheNewADoneSaveIsKeptAndTheNextSaveClearsUp)
{
    QTemporaryDir dir;
    const QString saver = QStringLiteral(INI_SAVER_PATH);
    auto saveOnce = [&](const QString& path, const char* set) {
        ChildProcess s(saver, {path, QStringLiteral("once"), QString::fromLatin1(set)}, {true});
        EXPECT_TRUE(s.Running());
        EXPECT_EQ(s.Finish(), 0);
    };
    const QString onlyA = dir.filePath(QStringLiteral("expected-A.ini"));
    const QString thenB = dir.filePath(QStringLiteral("expected-B.ini"));
    saveOnce(onlyA, "A");
    saveOnce(thenB, "A");
    saveOnce(thenB, "B");
    const QByteArray a = FileContent(onlyA), b = FileContent(thenB);
    ASSERT_NE(a, b);
    ASSERT_GT(b.size(), 10000);  // long enough to be caught half-written

    const QString file = dir.filePath(QStringLiteral("modbus_cfg.ini"));
    const auto started = std::chrono::steady_clock::now();
    saveOnce(file, "A");
    const int once =
        int(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> delay(0, once);
    int killedDone = 0, killedAtRandom = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const QByteArray before = FileContent(file);
        // Saves 1, 2, 3 are of A, B, A: the one to kill is the last, done or at a random moment in it.
        const int saves = 1 + round % 3;
        const bool afterItsDone = round % 2 == 0;
        ChildProcess s(saver, {file, QStringLiteral("steps")}, {true});
        ASSERT_TRUE(s.Running());
        for (int i = 1; i < saves; ++i) {
            ASSERT_EQ(s.NextLine(), QByteArray("start ") + (i % 2 ? 'A' : 'B'));
            ASSERT_EQ(s.NextLine(), QByteArray("done ") + (i % 2 ? 'A' : 'B'));
            s.Say('g');
        }
        const char set = saves % 2 ? 'A' : 'B';
        ASSERT_EQ(s.NextLine(), QByteArray("start ") + set);
        const QByteArray last = set == 'A' ? a : b;
        const QByteArray previous = saves == 1 ? before : (set == 'A' ? b : a);
        if (afterItsDone) {
            ASSERT_EQ(s.NextLine(), QByteArray("done ") + set);
            s.Kill();  // waiting for the word to go on: the save is behind it
            EXPECT_EQ(FileContent(file), last) << "a done save was lost";
            ++killedDone;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
            s.Kill();
            const QByteArray now = FileContent(file);
            ASSERT_TRUE(now == last || now == previous) << now.size() << " bytes";
            ++killedAtRandom;
        }
    }
    RecordProperty("killed_done", killedDone);
    RecordProperty("killed_at_random", killedAtRandom);
    // What the killed saves left behind goes with the next save.
    const QStringList leftovers = {QStringLiteral("modbus_cfg.ini.saving.*")};
    RecordProperty("left_behind", int(QDir(dir.path()).entryList(leftovers, QDir::Files).size()));
    saveOnce(file, "B");
    EXPECT_EQ(FileContent(file), b);
    EXPECT_EQ(QDir(dir.path()).entryList(leftovers, QDir::AllEntries | QDir::System | QDir::Hidden), QStringList());
}

}  // namespace
