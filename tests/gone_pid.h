#pragma once
// The process id of a process that has just ended: what a stale lock or an abandoned save holds.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

inline pid_t GonePid()
{
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return pid;
}
