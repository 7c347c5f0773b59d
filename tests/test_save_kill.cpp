// A save killed at any moment, 200 times: the file always reads back as the old contents or
// the new, never anything else, and a save that was done is kept.
#include "qstring_print.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace {

int Wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// The saver as a process of its own, told when to go on through a pipe, and heard through another.
class Saver {
public:
    explicit Saver(const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        go_ = in[1];
        said_ = out[0];
    }
    ~Saver()
    {
        if (pid_ > 0) Kill();
        if (go_ >= 0) close(go_);
        if (said_ >= 0) close(said_);
    }
    bool Started() const { return pid_ > 0; }
    int Finish() { return std::exchange(pid_, -1) > 0 ? Wait(pid_) : -1; }
    void Kill()
    {
        kill(pid_, SIGKILL);
        Wait(std::exchange(pid_, -1));
    }
    // The next line it says, without its newline; empty when none comes within the deadline.
    std::string NextLine()
    {
        std::string line;
        char c;
        for (;;) {
            pollfd p{said_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0 || read(said_, &c, 1) != 1) return {};
            if (c == '\n') return line;
            line += c;
        }
    }
    void GoOn() { [[maybe_unused]] const ssize_t n = write(go_, "g", 1); }

private:
    pid_t pid_ = -1;
    int go_ = -1, said_ = -1;
};

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(SaveKilled, TheFileIsAlwaysTheOldOrTheNewContentsAndADoneSaveIsKept)
{
    QTemporaryDir dir;
    const std::string saver = INI_SAVER_PATH;
    auto saveOnce = [&](const QString& path, const char* set) {
        Saver s({saver, path.toStdString(), "once", set});
        EXPECT_TRUE(s.Started());
        EXPECT_EQ(s.Finish(), 0);
    };
    const QString onlyA = dir.filePath(QStringLiteral("expected-A.ini"));
    const QString thenB = dir.filePath(QStringLiteral("expected-B.ini"));
    saveOnce(onlyA, "A");
    saveOnce(thenB, "A");
    saveOnce(thenB, "B");
    const QByteArray a = Read(onlyA), b = Read(thenB);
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
        const QByteArray before = Read(file);
        // Saves 1, 2, 3 are of A, B, A: the one to kill is the last, done or at a random moment in it.
        const int saves = 1 + round % 3;
        const bool afterItsDone = round % 2 == 0;
        Saver s({saver, file.toStdString(), "steps"});
        ASSERT_TRUE(s.Started());
        for (int i = 1; i < saves; ++i) {
            ASSERT_EQ(s.NextLine(), std::string("start ") + (i % 2 ? 'A' : 'B'));
            ASSERT_EQ(s.NextLine(), std::string("done ") + (i % 2 ? 'A' : 'B'));
            s.GoOn();
        }
        const char set = saves % 2 ? 'A' : 'B';
        ASSERT_EQ(s.NextLine(), std::string("start ") + set);
        const QByteArray last = set == 'A' ? a : b;
        const QByteArray previous = saves == 1 ? before : (set == 'A' ? b : a);
        if (afterItsDone) {
            ASSERT_EQ(s.NextLine(), std::string("done ") + set);
            s.Kill();  // waiting for the word to go on: the save is behind it
            EXPECT_EQ(Read(file), last) << "a done save was lost";
            ++killedDone;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
            s.Kill();
            const QByteArray now = Read(file);
            ASSERT_TRUE(now == last || now == previous) << now.size() << " bytes";
            ++killedAtRandom;
        }
    }
    RecordProperty("killed_done", killedDone);
    RecordProperty("killed_at_random", killedAtRandom);
}

}  // namespace
