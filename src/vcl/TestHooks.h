#pragma once
// Seams through which tests reach what cannot be reached from outside: the program standing in
// a folder of its own, a port thread held back just before it ends, a save that fails between
// writing and putting the file in place, a port queue that cannot be had, lock files kept apart
// from other programs'. All empty in the program; tests set them through a guard that puts back
// what was there before.

#include <QString>
#include <functional>

class QIODevice;

struct TestHooks {
    QString executablePath;                  // the program as if it stood there
    std::function<void()> beforeReaderExit;  // taken by each port's threads when it opens
    std::function<void()> beforeWriterExit;
    std::function<void(QIODevice&)> beforeCommit;   // what it throws aborts the save
    std::function<void(int size)> queueAllocation;  // may throw std::bad_alloc for a port queue
    QString lockFolder;                             // where new ports keep their lock files
};

// The hooks in force; touched on the GUI thread only.
TestHooks& Hooks();
