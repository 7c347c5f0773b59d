#pragma once
// The capture file: one CSV row per frame, written as the frame ends. A row goes in one write,
// whole or not at all. A pipe (a FIFO, a shell's process substitution) is written without ever
// blocking the window: a FIFO that nobody reads yet is told and written once a reader comes.
// A file that cannot be opened or written says so once, on stderr and in a box, and is let go.

#include "vcl/System.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

class CaptureFile {
public:
    CaptureFile();
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // An existing file is appended to; the header goes only into a new or empty one. A link of
    // another user's is not followed (as the settings save has it), and only a regular file or
    // a pipe is written to. False when refused, which has been said.
    bool Open(const String& path);
    // Open, or waiting for a pipe's reader.
    bool IsOpen() const { return fd_ >= 0 || waitingForReader_; }
    void Write(const QString& row);

    // Where the box goes (a box of the window by default); for tests.
    std::function<void(const QString& text)> OnTell;
    // The system's write; a test's stands in for a full disk.
    std::function<ssize_t(int fd, const char* data, size_t size)> Writer;

    // What a pipe may hold back for a slow or absent reader before the capture is let go.
    static constexpr qsizetype kPipeBacklog = 1 << 20;

private:
    bool Take(int fd);
    void TryReader();
    void Flush();
    void Fail(const QString& reason);
    void Tell(const QString& text);

    QString path_;
    int fd_ = -1;
    bool pipe_ = false;
    bool waitingForReader_ = false;
    QByteArray pending_;  // for a pipe: what its reader has not taken yet, from pendingAt_ on
    qsizetype pendingAt_ = 0;
    std::unique_ptr<QSocketNotifier> writable_;
    QTimer retry_;  // a FIFO's look for a reader
};
