#pragma once
// Seams through which tests reach what cannot be reached from outside: the program standing in
// a folder of its own, and a save that fails between writing and putting the file in place.
// Both empty in the program; tests set them through a guard that puts back what was there.

#include <QString>
#include <functional>

class QIODevice;

struct TestHooks {
    QString executablePath;                        // the program as if it stood there
    std::function<void(QIODevice&)> beforeCommit;  // what it throws aborts the save
};

// The hooks in force; touched on the GUI thread only.
TestHooks& Hooks();
