#pragma once
// Who else uses a port, the Linux way: the UUCP lock files that serial programs leave in the
// lock folder (LCK..ttyUSB0, holding the owner's process id as ten right-aligned characters and
// a newline), and processes that hold the device open without taking one (HolderScan.h).

#include "comm/CommSeams.h"
#include "comm/HolderScan.h"
#include "vcl/System.h"

#include <QByteArray>
#include <sys/types.h>

// The line the error box adds for a holder: "(held by minicom, pid 4242)".
String HolderLine(const PortHolder& holder);

// The folder of the seams when one is set; else /run/lock, else /var/lock; empty when neither
// is a folder.
String SystemLockFolder();

// The lock file's name for a device: that of the real device behind links and mapped names, its
// path below /dev with "/" as "_": "LCK..ttyUSB0", "LCK..pts_3".
String LockFileName(const String& devicePath);

// The lock file of one open port, removed when this goes.
class PortLock {
public:
    PortLock() = default;
    ~PortLock() { Release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the lock of the device in `folder`. False, with the line the error box adds, when a
    // live process holds it (naming the holder), when something other than a regular file stands
    // in its place, or when the folder may be written and yet no lock can be made there. A stale
    // lock (its process gone, or no process id to read) is replaced; of programs that find the
    // same stale lock at once, exactly one gets the port, and the others are refused naming it.
    // A stale lock that is not ours to remove refuses, saying so. A folder we may not write is no
    // error: true, and no file is made.
    bool Take(const String& devicePath, const String& folder, String& refusal);
    // Removes the lock file, if it is still ours.
    void Release();

private:
    QByteArray path_;
};
