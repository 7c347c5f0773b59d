#pragma once
// The virtual slave program, started as a process of its own for a test and stopped by its id.
// It is reached through a link in a folder of the test's own, never by its terminal's number:
// once the program is gone, that number may be another test's.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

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
        process_.setProgram(QStringLiteral(RTU_SLAVE_PATH));
        process_.setArguments(QStringList{QStringLiteral("--link"), at} + more);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (process_.waitForStarted(5000) && process_.waitForReadyRead(5000)) path_ = process_.readLine().trimmed();
    }
    ~SlaveProgram()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    // The link to the terminal the program serves; empty when it did not start.
    QByteArray Path() const { return path_; }
    // Gone without a word, as a crash or a pulled cable: the program cannot take its link away,
    // so this does.
    void Kill()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(5000);
        QFile::remove(QFile::decodeName(path_));
    }
    QProcess& Process() { return process_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray path_;
};
