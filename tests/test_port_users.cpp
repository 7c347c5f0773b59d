// Who else has a port: lock files in a lock folder of the test's own, and real child processes
// that hold the pseudo-terminal open, with and without flock.
#include "comm/CommError.h"
#include "comm/PortUsers.h"
#include "comm/ZuCommDevice.h"
#include "comm_errors.h"
#include "env_var.h"
#include "pty_pair.h"
#include "seams.h"
#include "slave_program.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QByteArray ContentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void Put(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray LockText(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

// A program of its own that holds the terminal open until the test ends.
class Holder {
public:
    Holder(const std::string& terminal, bool withFlock)
    {
        const QString path = QString::fromStdString(terminal);
        if (withFlock) {
            process_.start(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("exec 3<>\"$0\"; flock 3; exec sleep 60"), path});
        } else {
            process_.setStandardInputFile(path);
            process_.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        }
        // Ready once the program holding it is the one we started, as sleep.
        ready_ = process_.waitForStarted(5000) && WaitFor([&] {
                     const PortHolder h = FindHolder(path);
                     return h.pid == process_.processId() && h.name == QStringLiteral("sleep");
                 });
    }
    ~Holder()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    qint64 Pid() const { return process_.processId(); }
    // It runs and holds the terminal, and FindHolder sees it do so.
    bool Ready() const { return ready_; }

private:
    QProcess process_;
    bool ready_ = false;
};

class PortUsersTest : public ::testing::Test {
protected:
    PortUsersTest() : map_("COM9=" + pty_.Path() + "\n")
    {
        device_.PortMapFile = map_.File();
        seams_->lockFolder = locks_.path();
        device_.SetPortNo(9);
    }

    QString LockPath() const { return locks_.filePath(LockFileName(QString::fromStdString(pty_.SlavePath()))); }
    // The open is refused as code 4, with the holder's line below the message.
    void ExpectRefusedBy(qint64 pid)
    {
        const std::optional<EComm32Error> e = CommErrorOf([&] { device_.SetActive(true); });
        if (e) {
            EXPECT_EQ(e->Code(), ceOpen);
            EXPECT_EQ(e->Message(), QStringLiteral("Serial port: \"COM9\" - Cannot open COM port"));
            EXPECT_EQ(e->Detail(), QStringLiteral("(held by sleep, pid %1)").arg(pid));
            EXPECT_EQ(ErrorBoxLines(*e), e->Message() + u'\n' + e->Detail());
        }
        EXPECT_FALSE(device_.Active());
    }

    EnvVar english_{"LC_ALL", "C"};  // the message set follows the locale
    PtyPair pty_;
    PortMap map_;
    QTemporaryDir locks_;
    SeamGuard seams_;
    TZuCommDevice device_{nullptr};
};

TEST_F(PortUsersTest, AnOpenTakesTheLockFileInTheUsualFormAndACloseRemovesIt)
{
    const QString name = LockFileName(QString::fromStdString(pty_.SlavePath()));
    EXPECT_EQ(name, QStringLiteral("LCK..") + QString::fromStdString(pty_.SlavePath()).mid(5).replace(u'/', u'_'));
    device_.SetActive(true);
    EXPECT_EQ(ContentOf(LockPath()), LockText(getpid()));
    device_.SetActive(false);
    EXPECT_FALSE(QFile::exists(LockPath()));
}

TEST_F(PortUsersTest, ALiveLockRefusesTheOpenAndAStaleOneIsTaken)
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(sleeper.waitForStarted(5000));
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForFinished(5000));
    const qint64 live = sleeper.processId(), dead = gone.processId();
    std::int32_t binary = std::int32_t(live);
    const struct {
        const char* form;
        QByteArray content;
        bool refused;
    } cases[] = {
        {"ten characters and a newline", LockText(live), true},
        {"bare digits", QByteArray::number(live), true},
        {"the old binary form", QByteArray(reinterpret_cast<const char*>(&binary), sizeof binary), true},
        {"a process that is gone", LockText(dead), false},
        {"no process id at all", "garbage\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        Put(LockPath(), c.content);
        if (c.refused) {
            ExpectRefusedBy(live);
            EXPECT_EQ(ContentOf(LockPath()), c.content);  // left as it was
        } else {
            device_.SetActive(true);
            EXPECT_EQ(ContentOf(LockPath()), LockText(getpid()));
            device_.SetActive(false);
            EXPECT_FALSE(QFile::exists(LockPath()));
        }
    }
    sleeper.kill();
    sleeper.waitForFinished(5000);
}

TEST_F(PortUsersTest, ALockFolderThatCannotBeWrittenIsNoError)
{
    seams_->lockFolder = locks_.filePath(QStringLiteral("no/such/folder"));
    device_.SetActive(true);
    EXPECT_TRUE(device_.Active());
}

TEST_F(PortUsersTest, TwoNamesForOnePortShareOneLock)
{
    const QString link = locks_.filePath(QStringLiteral("by-id-link"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(pty_.SlavePath()), link));
    EXPECT_EQ(LockFileName(link), LockFileName(QString::fromStdString(pty_.SlavePath())));
    EXPECT_EQ(LockFileName(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("LCK..ttyUSB0"));
}

TEST_F(PortUsersTest, TheLockGoesWithALostLine)
{
    device_.SetActive(true);
    ASSERT_TRUE(QFile::exists(LockPath()));
    pty_.CloseMaster();
    ASSERT_TRUE(WaitFor([&] {
        char c;
        device_.Read(&c, 1);
        return !device_.Active();
    }));
    EXPECT_TRUE(WaitFor([&] { return !QFile::exists(LockPath()); }));
}

TEST_F(PortUsersTest, AProgramThatHoldsTheTerminalOpenRefusesTheOpenWithOrWithoutFlock)
{
    for (const bool withFlock : {false, true}) {
        SCOPED_TRACE(withFlock);
        {
            Holder holder(pty_.SlavePath(), withFlock);
            ASSERT_TRUE(holder.Ready());
            ExpectRefusedBy(holder.Pid());
            EXPECT_FALSE(QFile::exists(LockPath()));  // the refused open leaves no lock behind
        }
        ASSERT_TRUE(WaitFor([&] { return FindHolder(QString::fromStdString(pty_.SlavePath())).pid == 0; }));
        device_.SetActive(true);
        EXPECT_TRUE(device_.Active());
        device_.SetActive(false);
    }
}

TEST_F(PortUsersTest, TheOtherEndOfAPseudoTerminalIsTheLineNotAHolder)
{
    // The virtual slave holds each terminal's master and an open of the terminal of its own, as a
    // null-modem relay does: it is what the port talks to, and the port opens.
    SlaveProgram slave;
    ASSERT_FALSE(slave.Path().isEmpty());
    const QString terminal = QFileInfo(QString::fromUtf8(slave.Path())).canonicalFilePath();
    EXPECT_EQ(FindHolder(terminal).pid, 0);
    TZuCommDevice port(nullptr);
    PortMap map("COM5=" + slave.Path() + "\n");
    port.PortMapFile = map.File();
    port.SetPortNo(5);
    port.SetActive(true);
    EXPECT_TRUE(port.Active());
}

}  // namespace
