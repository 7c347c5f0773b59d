#pragma once
// A program a test starts and stops, heard a line at a time on its output and, when asked,
// told what to do through a pipe on its input.
//
// Started by fork and exec: ThreadSanitizer follows a fork, but not the clone Qt starts
// programs with, whose child shares the test's memory until its exec and leaves the runtime
// believing the test's thread ignores every lock.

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
#include <utility>
#include <vector>

class ChildProcess {
public:
    struct Options {
        bool input = false;   // a pipe on its input, for Say
        bool quiet = false;   // its errors to /dev/null
        QString inputFrom{};  // a file opened on its input, as `< file`
    };

    // `program` is looked for on PATH when it has no slash.
    ChildProcess(const QString& program, const QStringList& arguments) : ChildProcess(program, arguments, Options{}) {}
    ChildProcess(const QString& program, const QStringList& arguments, Options options)
    {
        std::vector<QByteArray> args{QFile::encodeName(program)};
        for (const QString& a : arguments) args.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2], in[2] = {-1, -1};
        if (pipe2(out, O_CLOEXEC) != 0) return;
        if (options.input && pipe2(in, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        const int null = options.quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
        const int from = options.inputFrom.isEmpty()
                             ? -1
                             : open(QFile::encodeName(options.inputFrom).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Gone with the test, however it ends: a server left behind would hold its port.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(out[1], STDOUT_FILENO);
            if (in[0] >= 0) dup2(in[0], STDIN_FILENO);
            if (from >= 0) dup2(from, STDIN_FILENO);
            if (null >= 0) dup2(null, STDERR_FILENO);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        if (in[0] >= 0) close(in[0]);
        if (null >= 0) close(null);
        if (from >= 0) close(from);
        out_ = out[0];
        to_ = in[1];
    }
    ~ChildProcess()
    {
        Stop();
        if (out_ >= 0) close(out_);
        if (to_ >= 0) close(to_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // The next line it printed, without its newline and the blanks around it; empty when none
    // comes within the deadline or its output has ended.
    QByteArray NextLine(std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (out_ >= 0 && !heard_.contains('\n')) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[256];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return {};
            heard_.append(buf, n);
        }
        const qsizetype end = heard_.indexOf('\n');
        if (end < 0) return {};
        const QByteArray line = heard_.left(end).trimmed();
        heard_.remove(0, end + 1);
        return line;
    }
    // One character on its input (Options::input).
    void Say(char c) { [[maybe_unused]] const ssize_t n = write(to_, &c, 1); }

    // Waits for it to end by itself; its wait status.
    int Finish() { return pid_ > 0 ? Reap(std::exchange(pid_, -1)) : -1; }
    // Gone at once, as a crash is.
    void Kill()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        Reap(std::exchange(pid_, -1));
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
    static int Reap(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    pid_t pid_ = -1;
    int out_ = -1, to_ = -1;
    QByteArray heard_;
};

// The process id of a process that has just ended: what a stale lock or an abandoned save holds.
inline pid_t GonePid()
{
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return pid;
}
