#pragma once
// Seams through which tests break what cannot be broken from outside: a port thread held back
// just before it ends, a save that fails between writing and putting the file in place. All
// empty in the program; tests set them through a guard that empties them again.

#include <functional>

class QIODevice;

struct TestHooks {
    std::function<void()> beforeReaderExit;  // taken by each port's threads when it opens
    std::function<void()> beforeWriterExit;
    std::function<void(QIODevice&)> beforeCommit;  // what it throws aborts the save
};

// The hooks in force; touched on the GUI thread only.
TestHooks& Hooks();
