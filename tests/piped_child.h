#pragma once
// A program of the tests' own as a child process, told what to do through a pipe on its input
// and heard through another on its output, a line at a time.

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

class PipedChild {
public:
    explicit PipedChild(const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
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
        to_ = in[1];
        from_ = out[0];
    }
    ~PipedChild()
    {
        if (pid_ > 0) Kill();
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
    }
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Waits for it to end; its wait status.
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
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0 || read(from_, &c, 1) != 1) return {};
            if (c == '\n') return line;
            line += c;
        }
    }
    void Say(char c) { [[maybe_unused]] const ssize_t n = write(to_, &c, 1); }

private:
    static int Wait(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};
