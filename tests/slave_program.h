#pragma once
// The virtual slave program, started as a process of its own for a test and stopped by its id.

#include <QProcess>
#include <csignal>

class SlaveProgram {
public:
    SlaveProgram()
    {
        process_.setProgram(QStringLiteral(RTU_SLAVE_PATH));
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
    QByteArray Path() const { return path_; }
    void Kill()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(5000);
    }
    QProcess& Process() { return process_; }

private:
    QProcess process_;
    QByteArray path_;
};
