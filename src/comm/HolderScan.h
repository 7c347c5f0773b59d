#pragma once
// Who holds a terminal open, from /proc alone: the names that processes' descriptors link to.
// Nothing of another process's files is ever stat'ed or opened, so a stuck file system behind
// one of them cannot make an open wait.

#include "comm/CommSeams.h"
#include "vcl/System.h"

#include <sys/types.h>

struct PortHolder {
    pid_t pid = 0;  // 0: nobody
    String name;    // the program, as /proc names it
};

// The program of a process, as /proc names it; empty when it is gone.
String ProgramName(pid_t pid, const String& procRoot = Seams().roots.proc);

// A process other than this one that holds the device open, found under `procRoot`; pid 0 when
// there is none. The process at the other end of a pseudo-terminal is the line itself, not a
// holder: it holds the terminal's master as well.
PortHolder FindHolder(const String& devicePath, const String& procRoot = Seams().roots.proc);
