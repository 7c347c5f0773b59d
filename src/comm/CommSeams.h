#pragma once
// Where the serial-port component meets the system, in one place: the folders it reads and
// writes, and the moments at which a test can hold or fail it (a port thread just before it
// ends, a queue that cannot be had, every read and write of the line). In the program each keeps its
// default; tests change them through a guard that puts back what was there before.

#include <QString>
#include <functional>

// Where the system's devices, its sysfs and its processes stand; tests use a tree of their own.
struct SystemRoots {
    QString dev = QStringLiteral("/dev");
    QString sys = QStringLiteral("/sys");
    QString proc = QStringLiteral("/proc");
};

struct CommSeams {
    SystemRoots roots;
    QString lockFolder;  // where ports keep their lock files; empty: the system's lock folder
    // Taken by each port's threads when it opens, and run on those threads.
    std::function<void()> beforeReaderExit;
    std::function<void()> beforeWriterExit;
    std::function<void(int bytes)> afterRead;       // each read of the line, before its queueing
    std::function<void(int bytes)> afterWrite;      // each write to the line, once it is done
    std::function<void(int size)> queueAllocation;  // may throw std::bad_alloc for a port queue
    // The serial driver's ioctls that a port's options use (RS-485 mode, low latency, DTR and
    // RTS); empty: the system's. Taken by each terminal line when it opens.
    std::function<int(int fd, unsigned long request, void* arg)> driverIoctl;
    // Each look of the return watch at a device that is back, and each look for a program that
    // holds a device (a scan of every process of the user's), on the GUI thread.
    std::function<void()> returnCheck;
    std::function<void()> holderScan;
    // Each device the port list looks at (a stat and sysfs reads).
    std::function<void()> portLook;
    // Taken by each network connection as it starts, and run on its own thread before it
    // connects: a server slow to answer.
    std::function<void()> beforeConnect;
};

// The seams in force; changed on the GUI thread only, while no port is open.
CommSeams& Seams();
