#pragma once
// A program a test starts and stops.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A program the test starts and stops, by fork and exec: ThreadSanitizer follows a fork, but not
// the clone Qt starts programs with, whose child shares the test's memory until its exec and
// leaves the runtime believing the test's thread ignores every lock.
class ChildProgram {
public:
    ChildProgram(const QString& program, const QStringList& arguments, bool quiet = false)
    {
        std::vector<QByteArray> args{QFile::encodeName(program)};
        for (const QString& a : arguments) args.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        const int null = quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Gone with the test, however it ends: a server left behind would hold its port.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(out[1], STDOUT_FILENO);
            if (null >= 0) dup2(null, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        if (null >= 0) close(null);
        out_ = out[0];
    }
    ~ChildProgram()
    {
        Stop();
        if (out_ >= 0) close(out_);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The first line it printed, or what came of it within the deadline.
    QByteArray FirstLine(std::chrono::milliseconds deadline = std::chrono::seconds(5))
    {
        QByteArray got;
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (out_ >= 0 && !got.contains('\n') && std::chrono::steady_clock::now() < until) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[256];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, n);
        }
        return got.left(got.indexOf('\n')).trimmed();
    }
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Gone at once, as a crash is.
    void Kill()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // SIGTERM, and SIGKILL for one that has not gone within 5 s.
    void Stop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};
