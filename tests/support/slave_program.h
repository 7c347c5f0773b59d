#pragma once
// The virtual slave program, started as a process of its own for a test and stopped by its id.
// It is reached through a link in a folder of the test's own, never by its terminal's number:
// once the program is gone, that number may be another test's. Started by fork and exec, so
// that a test under ThreadSanitizer sees its own locks (see child.h).

#include "child.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

class SlaveProgram {
public:
    SlaveProgram() : SlaveProgram(QString()) {}
    // On a path of the caller's, where another program can come up after this one: as a
    // /dev/serial/by-id name stands for an adapter that is pulled and plugged back.
    // With `more` of its options, such as a reply delay.
    explicit SlaveProgram(const QString& link, const QStringList& more = {})
    {
        if (!dir_.isValid()) return;
        const QString at = link.isEmpty() ? dir_.filePath(QStringLiteral("ttySLAVE")) : link;
        program_ = std::make_unique<ChildProcess>(QStringLiteral(RTU_SLAVE_PATH),
                                                  QStringList{QStringLiteral("--link"), at} + more);
        if (program_->Running()) path_ = program_->NextLine(std::chrono::seconds(5));
    }
    // The link to the terminal the program serves; empty when it did not start.
    QByteArray Path() const { return path_; }
    // Gone without a word, as a crash or a pulled cable: the program cannot take its link away,
    // so this does.
    void Kill()
    {
        if (program_) program_->Kill();
        QFile::remove(QFile::decodeName(path_));
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<ChildProcess> program_;
    QByteArray path_;
};
