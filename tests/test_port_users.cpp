// Who else has a port: lock files in a lock folder of the test's own, and real child processes
// that hold the pseudo-terminal open, with and without flock.
#include "comm/CommError.h"
#include "comm/LineBackend.h"
#include "comm/PortUsers.h"
#include "comm/ZuCommDevice.h"
#include "support/child.h"
#include "support/comm_errors.h"
#include "support/env_var.h"
#include "support/fake_usb.h"
#include "support/port_source.h"
#include "support/pty_pair.h"
#include "support/seams.h"
#include "support/slave_program.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>
#include <vector>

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
            process_.emplace(
                QStringLiteral("sh"),
                QStringList{QStringLiteral("-c"), QStringLiteral("exec 3<>\"$0\"; flock 3; exec sleep 60"), path});
        } else {
            ChildProcess::Options options;
            options.inputFrom = path;
            process_.emplace(QStringLiteral("sleep"), QStringList{QStringLiteral("60")}, options);
        }
        // Ready once the program holding it is the one we started, as sleep.
        ready_ = process_->Running() && WaitFor([&] {
                     const PortHolder h = FindHolder(path);
                     return h.pid == process_->Pid() && h.name == QStringLiteral("sleep");
                 });
    }
    ~Holder() { process_->Kill(); }
    qint64 Pid() const { return process_->Pid(); }
    // It runs and holds the terminal, and FindHolder sees it do so.
    bool Ready() const { return ready_; }

private:
    std::optional<ChildProcess> process_;
    bool ready_ = false;
};

class PortUsersTest : public ::testing::Test {
protected:
    PortUsersTest() : map_("COM9=" + pty_.Path() + "\n")
    {
        device_.PortMapSource = PortsFrom(map_.File());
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
            EXPECT_EQ(e->Details(), QStringLiteral("(held by sleep, pid %1)").arg(pid));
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
    ChildProcess sleeper(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(sleeper.Running());
    const qint64 live = sleeper.Pid(), dead = GonePid();
    std::int32_t binary = std::int32_t(live);
    const struct {
        const char* form;
        QByteArray content;
        bool refused;
    } cases[] = {
        {"ten characters and a newline", LockText(live), true},
        {"bare digits", QByteArray::number(live), true},
        {"the old binary form", QByteArray(reinterpret_cast<const char*>(&binary), sizeof binary), true},
        {"pid, program and user, as other programs write it",
         QByteArray::number(live).rightJustified(10, ' ') + " otherterm root\n", true},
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
    sleeper.Kill();
}

// The lock folder is written by every user: what anyone puts at our scratch name or at the lock's
// name can neither be written through, nor make an open block, nor become our lock.
TEST_F(PortUsersTest, NothingPutInTheLockFolderIsWrittenThroughOrBlocksAnOpen)
{
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim"));
    const QString scratch = locks_.filePath(QStringLiteral("LTMP.%1.0").arg(getpid()));
    const QString lock = LockPath();
    auto fifo = [](const QString& path) { return mkfifo(QFile::encodeName(path).constData(), 0666) == 0; };
    const struct {
        const char* trap;
        std::function<bool()> lay;
        const char* refusal;  // the box's added line, or none when the open goes through
    } traps[] = {
        {"a link at the scratch name", [&] { return QFile::link(victim, scratch); }, nullptr},
        {"a file anyone may write at the scratch name",
         [&] {
             Put(scratch, "theirs\n");
             return QFile::setPermissions(scratch, QFileDevice::Permissions(0x6666));
         },
         nullptr},
        {"a FIFO at the scratch name", [&] { return fifo(scratch); }, nullptr},
        {"a FIFO as the lock", [&] { return fifo(lock); }, "is not a lock file"},
        {"a folder as the lock", [&] { return QDir().mkdir(lock); }, "is not a lock file"},
        {"a link as the lock", [&] { return QFile::link(victim, lock); }, "is not a lock file"},
    };
    for (const auto& t : traps) {
        SCOPED_TRACE(t.trap);
        Put(victim, LockText(1));  // a live pid, should anyone read through the link
        ASSERT_TRUE(t.lay());
        std::optional<EComm32Error> refused;
        try {
            device_.SetActive(true);
        } catch (const EComm32Error& e) {
            refused = e;
        }
        if (t.refusal) {
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->Code(), ceOpen);
            EXPECT_EQ(refused->Details(), QStringLiteral("(%1 %2)").arg(lock, QLatin1String(t.refusal)));
        } else {
            ASSERT_FALSE(refused) << refused->Message().toStdString();
            EXPECT_EQ(ContentOf(lock), LockText(getpid()));
            device_.SetActive(false);
        }
        EXPECT_EQ(ContentOf(victim), LockText(1));  // nothing outside the folder changed
        EXPECT_TRUE(QFileInfo(scratch).isSymLink() || QFileInfo::exists(scratch) ||
                    !QString::fromLatin1(t.trap).contains(QLatin1String("scratch")))
            << "the trap at the scratch name was taken away";
        QFile::remove(scratch);
        QFile::remove(lock);
        QDir().rmdir(lock);
    }
}

// Two programs that find the same stale lock at the same moment: one of them gets the port and
// its lock file stands; the other is refused, naming it.
TEST_F(PortUsersTest, OfTwoProgramsThatFindOneStaleLockExactlyOneTakesIt)
{
    const pid_t gone = GonePid();
    const QStringList args{QString::fromStdString(pty_.SlavePath()), locks_.path()};
    ChildProcess a(QStringLiteral(LOCK_TAKER_PATH), args, {true}), b(QStringLiteral(LOCK_TAKER_PATH), args, {true});
    ASSERT_TRUE(a.Running() && b.Running());
    ChildProcess* takers[] = {&a, &b};
    int wins[2] = {0, 0};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Put(LockPath(), LockText(gone));
        a.Say('t');
        b.Say('t');
        const QByteArray said[] = {a.NextLine(), b.NextLine()};
        const int winners = int(said[0] == "won") + int(said[1] == "won");
        ASSERT_EQ(winners, 1) << said[0].toStdString() << " / " << said[1].toStdString();
        const int w = said[0] == "won" ? 0 : 1;
        ++wins[w];
        EXPECT_EQ(ContentOf(LockPath()), LockText(takers[w]->Pid()));
        EXPECT_EQ(said[1 - w], QStringLiteral("refused (held by lock-taker, pid %1)").arg(takers[w]->Pid()).toUtf8());
        takers[w]->Say('r');
        ASSERT_EQ(takers[w]->NextLine(), "released");
        ASSERT_FALSE(QFile::exists(LockPath()));
    }
    RecordProperty("first_won", wins[0]);
    RecordProperty("second_won", wins[1]);
}

// Below the code's own text, one line says why, in the message locale as the text itself.
TEST_F(PortUsersTest, TheBoxSaysWhyAPortWillNotOpenInTheLanguageOfTheMessages)
{
    QTemporaryDir folder;
    ChildProcess sleeper(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(sleeper.Running());
    const QString pid = QString::number(sleeper.Pid());
    PortMap map("COM9=/dev/does-not-exist\nCOM10=/dev/null\nCOM11=" + QFile::encodeName(folder.path()) +
                "\nCOM12=" + pty_.Path() + "\n");
    const QString dir = folder.path();
    const struct {
        const char* port;
        int code;
        const char* locale;
        QString line;
    } cases[] = {
        {"COM9", ceOpen, "C", QStringLiteral("(no such device: /dev/does-not-exist)")},
        {"COM9", ceOpen, "zh_CN.UTF-8", QStringLiteral("(没有这个设备: /dev/does-not-exist)")},
        {"COM9", ceOpen, "zh_TW.UTF-8", QStringLiteral("(沒有這個裝置: /dev/does-not-exist)")},
        {"COM10", ceGetParams, "C", QStringLiteral("(/dev/null is not a serial port)")},
        {"COM10", ceGetParams, "zh_CN.UTF-8", QStringLiteral("(/dev/null 不是串行口)")},
        {"COM10", ceGetParams, "zh_TW.UTF-8", QStringLiteral("(/dev/null 不是序列埠)")},
        {"COM11", ceOpen, "C", QStringLiteral("(%1 is not a serial port)").arg(dir)},
        {"COM12", ceOpen, "C", QStringLiteral("(held by sleep, pid %1)").arg(pid)},
        {"COM12", ceOpen, "zh_CN.UTF-8", QStringLiteral("(被 sleep 占用, 进程号 %1)").arg(pid)},
        {"COM12", ceOpen, "zh_TW.UTF-8", QStringLiteral("(被 sleep 佔用, 行程 %1)").arg(pid)},
    };
    Put(LockPath(), LockText(sleeper.Pid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " in " + c.locale);
        const EnvVar locale("LC_ALL", c.locale);
        TZuCommDevice device(nullptr);
        device.PortMapSource = PortsFrom(map.File());
        device.SetPortName(QString::fromLatin1(c.port));
        const std::optional<EComm32Error> e = CommErrorOf([&] { device.SetActive(true); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Code(), c.code);
        EXPECT_EQ(e->Message(), CommErrorMessage(c.code, QString::fromLatin1(c.port), MessageLocaleId()));
        EXPECT_EQ(e->Details(), c.line);
    }
    sleeper.Kill();
}

// Whatever stops an open has a cause: the advice where the user can act, the system's words for
// the rest (a device that fails, one that another user's TIOCEXCL holds).
TEST(PortRefusals, EveryReasonAnOpenFailsForHasACause)
{
    const QString device = QStringLiteral("/dev/ttyX9");
    const auto system = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    const struct {
        int error;
        const char* locale;
        QString cause;
    } cases[] = {
        {EIO, "C", QStringLiteral("(cannot open %1: %2)").arg(device, system(EIO))},
        {EIO, "zh_CN.UTF-8", QStringLiteral("(无法打开 %1: %2)").arg(device, system(EIO))},
        {EIO, "zh_TW.UTF-8", QStringLiteral("(無法開啟 %1: %2)").arg(device, system(EIO))},
        {EBUSY, "C", QStringLiteral("(held by another program)")},        // its TIOCEXCL
        {EWOULDBLOCK, "C", QStringLiteral("(held by another program)")},  // its flock
        {EBUSY, "zh_CN.UTF-8", QStringLiteral("(被另一个程序占用)")},
        {EBUSY, "zh_TW.UTF-8", QStringLiteral("(被另一個程式佔用)")},
        {ENOENT, "C", QStringLiteral("(no such device: %1)").arg(device)},
        {ENOTTY, "C", QStringLiteral("(%1 is not a serial port)").arg(device)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(std::strerror(c.error)) + " in " + c.locale);
        const EnvVar locale("LC_ALL", c.locale);
        EXPECT_EQ(WhyNotOpened(device, c.error), c.cause);
    }
}

// Tried for real as a user outside the device's group: the most common first failure of a serial
// program on Linux, and the box says what to do about it.
TEST(PortRefusals, AUserWhoMayNotOpenTheDeviceIsToldWhyAndHow)
{
    if (geteuid() != 0) GTEST_SKIP() << "making device nodes and another user's process needs root";
    PtyPair pty;
    struct stat terminal {};
    ASSERT_EQ(stat(pty.SlavePath().c_str(), &terminal), 0);
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7755)));
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    // Named apart from another copy of the test run at the same time: the lock file takes the
    // device's name.
    const QString groupDevice = folder.filePath(QStringLiteral("ttyGROUP%1").arg(getpid())),
                  rootDevice = folder.filePath(QStringLiteral("ttyROOT%1").arg(getpid()));
    // A serial device as udev makes it (root, group dialout, 0660), and one only root may open.
    for (const auto& [path, gid, mode] :
         {std::tuple{groupDevice, dialout->gr_gid, 0660}, std::tuple{rootDevice, gid_t(0), 0600}}) {
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(mknod(name.constData(), S_IFCHR | mode_t(mode), terminal.st_rdev), 0);
        ASSERT_EQ(chown(name.constData(), 0, gid), 0);
        ASSERT_EQ(chmod(name.constData(), mode_t(mode)), 0);
    }
    // Where the other user may run it, whatever the folders above the build tree let it do.
    const QString opener = folder.filePath(QStringLiteral("port-opener"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PORT_OPENER_PATH), opener));
    const struct {
        QString device;
        const char* locale;
        QString lines;
    } cases[] = {
        {groupDevice, "C",
         QStringLiteral("Serial port: \"COM9\" - Cannot open COM port\n(permission denied: %1 belongs to the group "
                        "dialout; join it with sudo usermod -aG dialout $USER, then log in again)")
             .arg(groupDevice)},
        {groupDevice, "zh_CN.UTF-8",
         QStringLiteral("串行口:“COM9”- 不能打开串行口\n(没有权限打开 %1: 它属于 dialout 组, 请运行 sudo usermod -aG "
                        "dialout $USER, 然后重新登录)")
             .arg(groupDevice)},
        {groupDevice, "zh_TW.UTF-8",
         QStringLiteral(
             "序列埠:『COM9』- 不能打開序列埠\n(沒有權限開啟 %1: 它屬於 dialout 群組, 請執行 sudo usermod -aG "
             "dialout $USER, 然後重新登入)")
             .arg(groupDevice)},
        {rootDevice, "C",
         QStringLiteral("Serial port: \"COM9\" - Cannot open COM port\n(permission denied: %1)").arg(rootDevice)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.toStdString() + " in " + c.locale);
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(c.locale));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
        other.setProcessEnvironment(env);
        other.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                QStringLiteral("--clear-groups"), opener, c.device});
        ASSERT_TRUE(other.waitForFinished(20000));
        EXPECT_EQ(other.exitCode(), 1) << other.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(other.readAllStandardOutput()), c.lines + u'\n');
    }
}

TEST_F(PortUsersTest, AFolderThatCanBeWrittenButHoldsNoLockRefusesTheOpenAndSaysWhy)
{
    // Every scratch name this process would use is taken: no lock file can be made.
    const QString scratch = locks_.filePath(QStringLiteral("LTMP.%1.").arg(getpid()));
    for (int n = 0; n < 100; ++n) Put(scratch + QString::number(n), "x");
    const std::optional<EComm32Error> e = CommErrorOf([&] { device_.SetActive(true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Code(), ceOpen);
    // It names what stopped it: the last name it tried, not the lock, which is not there.
    EXPECT_EQ(e->Details(), QStringLiteral("(cannot make the lock file %1: %2)")
                                .arg(scratch + QStringLiteral("99"), QString::fromLocal8Bit(std::strerror(EEXIST))));
    EXPECT_FALSE(QFile::exists(LockPath()));
    EXPECT_FALSE(device_.Active());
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
    // A kernel name the machine may not have, or may have made a link of: never the real /dev.
    EXPECT_EQ(LockFileName(locks_.filePath(QStringLiteral("dev/ttyUSB0"))), QStringLiteral("LCK..ttyUSB0"));
    EXPECT_EQ(LockFileName(QStringLiteral("/dev/no-such-folder/ttyX0")), QStringLiteral("LCK..no-such-folder_ttyX0"));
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

// Where there are many processes, or one with many files, the scan is shared out among threads:
// it still finds the one holder, and no other.
TEST_F(PortUsersTest, TheHolderIsFoundAmongHundredsOfProcessesAndBehindThousandsOfFiles)
{
    std::vector<std::unique_ptr<ChildProcess>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<ChildProcess>(QStringLiteral("sleep"), QStringList{QStringLiteral("60")}));
        ASSERT_TRUE(idle.back()->Running());
    }
    // Two programs with 3,000 files each; only the second has the terminal among them.
    auto crowded = [&](bool withTerminal) {
        return std::make_unique<ChildProcess>(
            QStringLiteral("/usr/bin/python3"),
            QStringList{
                QStringLiteral("-c"),
                QStringLiteral("import os, resource, sys, time\n"
                               "soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)\n"
                               "resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))\n"
                               "held = [os.open('/dev/null', os.O_RDONLY) for _ in range(1500)]\n"
                               "if sys.argv[1] == 'yes': held.append(os.open(sys.argv[2], os.O_RDWR | os.O_NOCTTY))\n"
                               "held += [os.open('/dev/null', os.O_RDONLY) for _ in range(1500)]\n"
                               "print('held', flush=True)\n"
                               "time.sleep(60)\n"),
                withTerminal ? QStringLiteral("yes") : QStringLiteral("no"), QString::fromStdString(pty_.SlavePath())});
    };
    const auto bystander = crowded(false);
    const auto holder = crowded(true);
    for (ChildProcess* p : {bystander.get(), holder.get()}) ASSERT_EQ(p->NextLine(), QByteArray("held"));
    const PortHolder found = FindHolder(QString::fromStdString(pty_.SlavePath()));
    EXPECT_EQ(found.pid, holder->Pid());
    EXPECT_EQ(found.name, QStringLiteral("python3"));
    for (const auto& p : idle) p->Kill();
}

TEST_F(PortUsersTest, ARefusedOpenLeavesTheHoldersExclusiveUseInForce)
{
    // A program that has the terminal open for itself alone, as TIOCEXCL makes it.
    ChildProcess holder(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import fcntl, os, sys, termios, time\n"
                                        "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                                        "fcntl.ioctl(fd, termios.TIOCEXCL)\n"
                                        "print('held', flush=True)\n"
                                        "time.sleep(60)\n"),
                         QString::fromStdString(pty_.SlavePath())});
    ASSERT_EQ(holder.NextLine(), QByteArray("held"));
    const std::optional<EComm32Error> e = CommErrorOf([&] { device_.SetActive(true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Code(), ceOpen);
    if (geteuid() == 0) {
        // Root passes TIOCEXCL, so the open got as far as finding the holder, and went no further.
        EXPECT_EQ(e->Details(), QStringLiteral("(held by python3, pid %1)").arg(holder.Pid()));
        const int fd = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        int exclusive = 0;
        EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        close(fd);
    }
    holder.Kill();
}

// Root gets past another's TIOCEXCL; the close must not take back what was never ours. Anyone
// else is kept out by it, and told why.
TEST_F(PortUsersTest, AnExclusiveUseThatIsNotOursIsNeverTakenBack)
{
    const int theirs = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(theirs, 0);
    ASSERT_EQ(ioctl(theirs, TIOCEXCL), 0);
    int exclusive = 0;
    if (geteuid() == 0) {
        device_.SetActive(true);
        device_.SetActive(false);
    } else {
        const std::optional<EComm32Error> e = CommErrorOf([&] { device_.SetActive(true); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Details(), QStringLiteral("(held by another program)"));
    }
    EXPECT_EQ(ioctl(theirs, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ioctl(theirs, TIOCNXCL);  // theirs goes as they leave (the terminal stays, with its master)
    close(theirs);

    // Ours, set by the open, is taken back at its close.
    device_.SetActive(true);
    if (geteuid() == 0) {
        const int during = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(during, 0);
        EXPECT_EQ(ioctl(during, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        close(during);
    }
    device_.SetActive(false);
    const int after = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(after, 0);
    EXPECT_EQ(ioctl(after, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(after);
}

// The program's own terminal is no serial line: taking it over would steal the user's shell, and
// a program started with & would stop at the first setting. Neither are the consoles.
TEST_F(PortUsersTest, TheControllingTerminalAndTheConsolesAreRefusedAsNoSerialPort)
{
    struct stat slave {};
    ASSERT_EQ(stat(pty_.SlavePath().c_str(), &slave), 0);
    QTemporaryDir proc;
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("self")));
    const auto controlledBy = [&](dev_t tty) {
        const unsigned nr = (minor(tty) & 0xff) | (major(tty) << 8) | ((minor(tty) & ~0xffu) << 12);
        Put(proc.filePath(QStringLiteral("self/stat")),
            "4242 (a (strange) name) S 1 4242 4242 " + QByteArray::number(nr) + " 4242 0 0 0\n");
    };
    seams_->roots.proc = proc.path();
    controlledBy(slave.st_rdev);
    const std::optional<EComm32Error> own = CommErrorOf([&] { device_.SetActive(true); });
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Details(), QStringLiteral("(%1 is not a serial port)").arg(QString::fromUtf8(pty_.Path())));
    EXPECT_FALSE(QFile::exists(LockPath()));
    controlledBy(makedev(136, minor(slave.st_rdev) + 1));  // another terminal is
    device_.SetActive(true);
    device_.SetActive(false);

    if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
    const struct {
        const char* name;
        unsigned major, minor;
    } consoles[] = {{"tty", 5, 0},       {"console", 5, 1}, {"ptmx", 5, 2},
                    {"ttyprintk", 5, 3}, {"tty0", 4, 0},    {"tty63", 4, 63}};
    for (const auto& c : consoles) {
        SCOPED_TRACE(c.name);
        const QString node = locks_.filePath(QLatin1String(c.name));
        ASSERT_EQ(mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(c.major, c.minor)), 0);
        const PortMapping map{{9, node}};
        device_.PortMapSource = [map] { return map; };
        const std::optional<EComm32Error> e = CommErrorOf([&] { device_.SetActive(true); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Code(), ceOpen);
        EXPECT_EQ(e->Details(), QStringLiteral("(%1 is not a serial port)").arg(node));
        QFile::remove(node);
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
    port.PortMapSource = PortsFrom(map.File());
    port.SetPortNo(5);
    port.SetActive(true);
    EXPECT_TRUE(port.Active());
}

// An adapter back under its name but held by another program: each look for the holder scans
// every process, on the GUI thread, so the watch looks less often, and opens once it is let go.
TEST(PortReturnHeld, ADeviceBackButHeldIsLookedForLessOftenAndOpensOnceLetGo)
{
    QTemporaryDir dir;
    SeamGuard seams;
    seams->lockFolder = dir.path();
    FakeUsb usb(seams);  // a pseudo-terminal alone never comes back: an adapter does
    const QString link = dir.filePath(QStringLiteral("adapter"));
    std::optional<PtyPair> first(std::in_place);
    ASSERT_TRUE(QFile::link(QString::fromStdString(first->SlavePath()), link));
    usb.PlugIn(link, "A12345");
    TZuCommDevice port(nullptr);
    const PortMapping map{{9, link}};
    port.PortMapSource = [map] { return map; };
    port.SetPortNo(9);
    port.SetActive(true);
    first.reset();  // pulled
    char c;
    ASSERT_TRUE(WaitFor([&] { return port.Read(&c, 1), port.WaitingForDevice(); }));

    PtyPair second;
    int looks = 0, scans = 0;
    seams->returnCheck = [&] { ++looks; };
    seams->holderScan = [&] { ++scans; };
    {
        Holder holder(second.SlavePath(), false);
        ASSERT_TRUE(holder.Ready());
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(QString::fromStdString(second.SlavePath()), link));  // plugged back in
        usb.PlugIn(link, "A12345");
        ASSERT_TRUE(WaitFor([&] { return looks >= 16; }, std::chrono::seconds(10)));
        EXPECT_GE(scans, 2);
        EXPECT_LE(scans, looks / 4 + 1);  // a look a second at first, and fewer after
        EXPECT_FALSE(port.Active());
    }
    EXPECT_TRUE(WaitFor([&] { return port.Active(); }, std::chrono::seconds(8)));
    port.SetActive(false);
}

}  // namespace
