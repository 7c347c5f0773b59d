#pragma once
// A pseudo-terminal pair standing in for a serial line: the component opens the slave end
// (mapped to a COM name through a Ports section), the test holds the master end.

#include "qstring_print.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <string>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // What tests map and open: a link of this pair's own to the terminal. It goes with the
    // master, so a line that went away stays away: the terminal's number, once free, is the
    // kernel's to give to another test's pair.
    QByteArray Path() const { return QFile::encodeName(link_); }
    // The terminal itself, /dev/pts/N, for what names the real device (lock files, listings).
    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }

    void Write(const QByteArray& bytes);
    // Writes what the line takes now, without waiting; a device that talks to nobody.
    void TryWrite(const QByteArray& bytes);
    // Reads until `count` bytes have come or the deadline has passed.
    QByteArray Read(int count, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Reads what arrives until nothing more comes for `quiet`.
    QByteArray ReadUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
    // Hangs up: the master closes and the link goes.
    void CloseMaster();

private:
    int master_ = -1;
    std::string slavePath_;
    QTemporaryDir dir_;
    QString link_;
};

// What the slave end's line is set to, read through the master.
struct LineProbe {
    unsigned cflag, iflag, oflag, lflag;
    unsigned ospeed;
    bool baudIsOther;  // BOTHER: a rate without a constant of its own
    int dataBits;
    bool parity, oddParity, stickParity, twoStopBits, rtsCts, xonXoff;
    bool raw;  // no echo, no canonical mode, no signals, no output processing, no CR/LF mapping
};
LineProbe ProbeLine(int masterFd);

// A folder with a settings file whose Ports section maps COM names to devices.
class PortMap {
public:
    explicit PortMap(const QByteArray& portsSection);
    QString File() const { return dir_.filePath(QStringLiteral("modbus_cfg.ini")); }

private:
    QTemporaryDir dir_;
};
