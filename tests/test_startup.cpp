// The program itself started where there is no desktop: one clear line, exit code 1, no abort.
#include "support/pty_pair.h"
#include "support/qstring_print.h"
#include "support/slave_bus.h"
#include "support/slave_program.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// The program's environment for a run without a display, its leaks not reported.
QProcessEnvironment Offscreen()
{
    // Built on the test's own environment, so that paths and library settings still reach the
    // program. The offscreen platform of Qt draws into memory and needs no display server.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

// Whether the process has a handler of its own for SIGTERM, as /proc says.
bool CatchesSigterm(qint64 pid)
{
    // SigCgt is a hexadecimal mask in which signal n has bit n - 1; SIGTERM is 15, so bit 14
    // (0x4000) is the one tested. A process that has gone has no status file and gives false,
    // which lets callers ask again and again while a program starts or ends.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

TEST(StartUp, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWithOne)
{
    // A Wayland session without Qt's Wayland plugin is told apart from one that is unreachable.
    const bool waylandPlugin = !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"))
                                    .entryList({QStringLiteral("libqwayland*")})
                                    .isEmpty();
    // The three ways to have no display: nothing set, an X display that does not exist, and a
    // Wayland socket that does not exist. The text for the last depends on the Qt installation the
    // test runs on, so it is chosen at run time.
    const struct {
        const char* display;  // null: unset
        const char* wayland;
        const char* says;
    } cases[] = {
        {nullptr, nullptr, "No display to show the window on: DISPLAY and WAYLAND_DISPLAY are not set."},
        {":987", nullptr, "No display to show the window on: DISPLAY \":987\" cannot be reached."},
        {nullptr, "wayland-987",
         waylandPlugin ? "No display to show the window on: WAYLAND_DISPLAY \"wayland-987\" cannot be reached."
                       : "No display to show the window on: this is a Wayland session, and Qt's Wayland platform "
                         "plugin is missing; install the Debian package qt6-wayland."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // Offscreen() cannot be used here, since its platform would need no display and the
        // program would start. All three variables are taken out first, or the desktop the tests
        // run on would show through in the cases that leave them unset.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (c.display) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        if (c.wayland) env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(c.wayland));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VEZIZOREZA_PATH), {});
        ASSERT_TRUE(program.waitForFinished(20000));
        // An abort would count as a crash exit, and the exit code means nothing then; so the kind
        // of end is checked beside the code.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        // The whole of stderr is compared, newline included, so a further line from Qt about its
        // platform plugins fails the test too.
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), QString::fromUtf8(c.says) + u'\n');
    }
}

// A machine without a font for the Chinese texts shows boxes: the program says which package
// to install, once, on stderr; with the font there it says nothing.
TEST(StartUp, WithoutAFontForTheChineseTextsOneLineNamesThePackage)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("vezizoreza"));  // its settings go there
    // The copy keeps the file's permissions and so can be run. Being in the temporary folder, it
    // leaves nothing behind after the test.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VEZIZOREZA_PATH), program));
    const QString latinOnly = dir.filePath(QStringLiteral("fonts.conf"));
    QFile conf(latinOnly);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // This configuration takes the place of the system's and names one folder of Latin fonts, so
    // the Chinese fonts installed on the machine are not found. The cache goes to the temporary
    // folder as well, which keeps the user's own font cache out of it.
    conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
               "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>" +
               QFile::encodeName(dir.filePath(QStringLiteral("cache"))) + "</cachedir>\n</fontconfig>\n");
    conf.close();
    const QString line = QStringLiteral("vezizoreza: no font for the window's Chinese texts is installed; install the "
                                        "Debian package fonts-wqy-microhei");
    // The second run is the counterpart: with the machine's own font configuration the line must
    // be absent. It therefore needs a font with Chinese characters on the machine that runs the
    // tests.
    for (const bool withCjk : {false, true}) {
        SCOPED_TRACE(withCjk ? "the usual fonts" : "Latin fonts only");
        QProcessEnvironment env = Offscreen();
        if (!withCjk) env.insert(QStringLiteral("FONTCONFIG_FILE"), latinOnly);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, {});
        ASSERT_TRUE(p.waitForStarted(10000));
        // Its window is up once it takes SIGTERM itself; then it is told to close, as at a logout.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Ends on the handler, on the program's early end or after 20 seconds, whichever comes
        // first. The assertion below asks for the handler again, because the loop does not say
        // which of the three it was.
        while (!CatchesSigterm(p.processId()) && p.state() == QProcess::Running &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(CatchesSigterm(p.processId())) << p.readAllStandardError().toStdString();
        // On Unix this sends SIGTERM. Sent before the handler is in place it would kill the
        // process, and the exit status would be a crash, not a normal end.
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(err.count(line), withCjk ? 0 : 1) << err.toStdString();
    }
}

// A signal while a box waits for its answer (here the box of an open that failed at start): the
// box goes, and the program ends as a signal ends it, its save done or said on stderr.
TEST(StartUp, ASignalWhileABoxIsUpClosesTheBoxAndEndsTheProgram)
{
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "a settings file it can write" : "a read-only settings file");
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("modbus_cfg.ini"));
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Port 9 is mapped to a name in the fresh folder where nothing was created, so the open at
        // start must fail and bring up the box. PortNo is left out on purpose of the check below:
        // if it is there afterwards, the program has written it.
        file.write("[Ports]\nCOM9=" + QFile::encodeName(dir.filePath(QStringLiteral("gone"))) + "\n");
        file.close();
        // Done after the file is written and closed; from here the program can read its settings
        // but has no write permission for saving them.
        if (!writable) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        QProcessEnvironment env = Offscreen();
        // The C locale keeps the system's error texts in English, as the comparisons below expect
        // them.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VEZIZOREZA_PATH), {QStringLiteral("--settings"), settings, QStringLiteral("--port"),
                                                  QStringLiteral("9"), QStringLiteral("--open")});
        ASSERT_TRUE(p.waitForStarted(10000));
        // A box with details says so on stderr as it comes up.
        QByteArray err;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The text may come in several pieces, so each read is added to what came before and the
        // whole is searched. The program's early end stops the wait at once, and the assertion
        // that follows then prints what it said.
        while (!err.contains("Cannot open COM port\n(no such device") && p.state() == QProcess::Running &&
               std::chrono::steady_clock::now() < deadline) {
            // This waits on stdout, the default channel of QProcess, so here it serves mainly as a
            // pause of up to 100 ms in which Qt also collects what arrives on stderr.
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
        }
        ASSERT_TRUE(err.contains("Cannot open COM port\n(no such device")) << err.toStdString();
        ASSERT_TRUE(CatchesSigterm(p.processId()));
        p.terminate();
        // Nobody answers the box, so the process can end in time only if the signal closes it.
        ASSERT_TRUE(p.waitForFinished(20000)) << "the program waits on the box";
        err += p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        // A save that fails shows in the exit code, although the signal ended the program in an
        // orderly way in both runs.
        EXPECT_EQ(p.exitCode(), writable ? 0 : 1);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // With a writable file the port of the command line must have been stored; with a
        // read-only one the file must still lack it. The message on stderr is expected in just the
        // opposite case.
        EXPECT_EQ(file.readAll().contains("PortNo=9"), writable);
        EXPECT_EQ(err.contains("Unable to write to " + QFile::encodeName(settings) + "."), !writable)
            << err.toStdString();
    }
}

// A capture into a pipe: its reader's end is a write error like any other, said once, and a FIFO
// that nobody reads yet holds up nothing; the close saves and lets the port go as ever.
TEST(StartUp, ACaptureIntoAPipeNeitherEndsNorHoldsUpTheProgram)
{
    for (const bool readerFirst : {true, false}) {
        SCOPED_TRACE(readerFirst ? "a reader from the start, as >(head -n 3)" : "a FIFO nobody reads yet");
        QTemporaryDir dir;
        PtyPair line;
        const QString settings = dir.filePath(QStringLiteral("modbus_cfg.ini"));
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Main]\nPortNo=9\n[Ports]\nCOM9=" + line.Path() + "\n");
        file.close();
        const QString fifo = dir.filePath(QStringLiteral("cap.fifo"));
        const QByteArray fifoName = QFile::encodeName(fifo);
        ASSERT_EQ(mkfifo(fifoName.constData(), 0600), 0);
        // Without O_NONBLOCK this open would wait for a writer, and the program that writes is not
        // started yet. O_CLOEXEC keeps the descriptor out of that program: if it inherited a read
        // end, closing ours later would not break the pipe.
        int reader = readerFirst ? open(fifoName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        QProcessEnvironment env = Offscreen();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VEZIZOREZA_PATH),
                {QStringLiteral("--settings"), settings, QStringLiteral("--open"), QStringLiteral("--capture"), fifo});
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray err;
        // Waits up to 20 seconds for a condition while stderr is gathered into err, and runs the
        // optional action in each round. The condition is tested before the first pause and once
        // more at the end, so text read in the last round still counts. It can thus be called
        // again after it was true and must bear that.
        const auto until = [&](const std::function<bool()>& done, const std::function<void()>& meanwhile = {}) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done() && p.state() == QProcess::Running && std::chrono::steady_clock::now() < deadline) {
                if (meanwhile) meanwhile();
                p.waitForReadyRead(100);
                err += p.readAllStandardError();
            }
            return done();
        };
        // The window comes up, also while the FIFO waits for a reader.
        ASSERT_TRUE(until([&] { return CatchesSigterm(p.processId()); })) << err.toStdString();
        if (!readerFirst) {
            // The reader is opened only after the program has reported the waiting FIFO. That
            // order proves the window came up, and the port was handled, with no reader at the
            // other end.
            ASSERT_TRUE(until([&] { return err.contains("is a pipe that nobody reads yet"); })) << err.toStdString();
            reader = open(fifoName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        ASSERT_GE(reader, 0);
        // Frames on the line are rows; the reader takes three lines and goes.
        QByteArray got;
        // One short frame is put on the line in each round of the waits below, so rows keep coming
        // for as long as a wait needs them.
        const auto frame = [&] { line.TryWrite(QByteArray::fromHex("010302002A399B")); };
        ASSERT_TRUE(until(
            [&] {
                char buf[4096];
                // The descriptor does not block: with nothing to read the result is -1, and with
                // no writer yet it is 0. Both add nothing and the next round tries again.
                const ssize_t n = read(reader, buf, sizeof buf);
                if (n > 0) got.append(buf, n);
                // Three line ends are the header and two rows of traffic. A read may bring more
                // than that or a part of a line, so line ends are counted, not reads.
                return got.count('\n') >= 3;
            },
            frame))
            << got.toStdString();
        // The header must come first also for the reader that arrived late, so what was captured
        // before is not allowed to push it out.
        EXPECT_TRUE(got.startsWith("time,direction,bytes,")) << got.toStdString();
        // This was the sole read end. The program notices at its next write, not now, which is why
        // the wait below goes on sending frames.
        close(reader);
        const QByteArray broken = "Cannot write the capture file " + fifoName + ": Broken pipe";
        ASSERT_TRUE(until([&] { return err.contains(broken); }, frame)) << err.toStdString();
        // A write to a broken pipe raises SIGPIPE, which by default ends a process; still running
        // here means the program turned it into an error message.
        EXPECT_EQ(p.state(), QProcess::Running);
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(20000));
        err += p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        // Counted after the last of stderr has been added. Further frames may have come in after
        // the break, yet the message must not be repeated for them.
        EXPECT_EQ(err.count(broken), 1) << err.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("PortNo=9"));
        file.close();
        // No lock file is left with the program's id.
        const QByteArray pid = QByteArray::number(p.processId());
        for (const char* folder : {"/run/lock", "/var/lock"})
            for (const QFileInfo& lock : QDir(QString::fromLatin1(folder)).entryInfoList({QStringLiteral("LCK..*")})) {
                QFile f(lock.filePath());
                if (f.open(QIODevice::ReadOnly)) {
                    EXPECT_NE(f.readAll().trimmed(), pid) << lock.filePath().toStdString();
                }
            }
    }
}

// A poll that nobody watches: the statistics in one line on stdout, exit 0 only when every request
// had a good reply, every cause of an early end on stderr with exit 1, and the settings saved.
TEST(StartUp, AnUnattendedPollPrintsItsStatisticsAndExitsWithWhetherEveryRequestWasAnswered)
{
    SlaveProgram slave;
    ASSERT_FALSE(slave.Path().isEmpty());
    // A pseudo terminal whose other end nobody answers: the port opens and requests go out, but
    // each one runs into its timeout.
    PtyPair silent;
    const struct {
        const char* name;
        QByteArray port;
        const char* count;
        const char* quantity;
        int status;
        // An empty pattern demands an empty stdout, as the runs that fail before the first request
        // print no statistics. An empty err, on the other hand, leaves stderr unchecked.
        const char* out;  // a pattern of the whole of stdout
        const char* err;  // what stderr holds
        int rows;         // of each direction in the capture
    } cases[] = {
        {"the virtual slave", slave.Path(), "50", "1", 0,
         "50 requests, 50 replies, 0 no reply, 0 CRC errors, 0 exceptions, loss 0\\.0 %, "
         "reply ms min [0-9.]+ avg [0-9.]+ max [0-9.]+ p95 [0-9.]+\n",
         "", 50},
        {"a silent line", silent.Path(), "4", "1", 1,
         "4 requests, 0 replies, 4 no reply, 0 CRC errors, 0 exceptions, loss 100\\.0 %, "
         "reply ms min - avg - max - p95 -\n",
         "", 4},
        {"a field that does not convert", slave.Path(), "4", "zz", 1, "", "zz", 0},
        {"a port that does not open", "/nonexistent/tty", "4", "1", 1, "", "Cannot open", 0},
    };
    // Each case gets its own folder, settings and capture, so rows or a port number left by one
    // cannot satisfy the checks of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("modbus_cfg.ini"));
        const QString capture = dir.filePath(QStringLiteral("capture.csv"));
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file names port 3 while the command line asks for port 1, so PortNo=1 at the end can
        // only come from a save in this run. The reply timeout of 100 ms keeps the silent case
        // short: four requests wait about 0.4 seconds in total.
        file.write("[Main]\nPortNo=3\nBaud=12\n[03H]\n485Addr=1\nRegAddr=0064\nRegNum=" + QByteArray(c.quantity) +
                   "\n[Traffic]\nReplyTimeout=100\n[Ports]\nCOM1=" + c.port + "\n");
        file.close();
        QProcessEnvironment env = Offscreen();
        QProcess p;
        p.setProcessEnvironment(env);
        // The poll argument is group, interval in ms and count: with "50" it reads 03:100:50,
        // about five seconds of polling and far below the 60 allowed. The group's fields are taken
        // from the settings file, which is how "zz" reaches the conversion.
        p.start(QStringLiteral(VEZIZOREZA_PATH),
                {QStringLiteral("--settings"), settings, QStringLiteral("--port"), QStringLiteral("1"),
                 QStringLiteral("--open"), QStringLiteral("--poll"), QStringLiteral("03:100:") + QLatin1String(c.count),
                 QStringLiteral("--exit-after-poll"), QStringLiteral("--capture"), capture});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.status) << err.toStdString();
        if (*c.out) {
            // The anchors make the pattern cover all of stdout, so one more line or a second set
            // of statistics fails. The reply times vary from run to run and are matched by form
            // alone.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(QLatin1String(c.out))).match(out).hasMatch())
                << out.toStdString();
        } else {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        }
        if (*c.err) {
            EXPECT_TRUE(err.contains(QLatin1String(c.err))) << err.toStdString();
        }
        QFile rows(capture);
        // A capture that was never created counts as empty, so the cases that expect no rows pass
        // whether or not the file exists.
        const QByteArray csv = rows.open(QIODevice::ReadOnly) ? rows.readAll() : QByteArray();
        EXPECT_EQ(csv.count(",TX,"), c.rows);
        // Each request has one TX row and one row for its outcome: RX when it was answered, NONE
        // when the time ran out. The two failed starts expect 0 of both.
        EXPECT_EQ(csv.count(c.status == 0 ? ",RX," : ",NONE,"), c.rows);
        // Saved as a close saves: the port of this run.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Holds for the failed runs too: an early end must still save.
        EXPECT_TRUE(file.readAll().contains("PortNo=1"));
        file.close();
    }
}

// A scan that nobody watches: a CSV line per device found on stdout, exit 0 when any answered and
// 1 when none did.
TEST(StartUp, AnUnattendedScanPrintsTheDevicesFoundAndExitsWithWhetherAnyAnswered)
{
    PtyPair bus, silent;
    // Slaves 1 and 17 answer normally and 42 with an exception, which still proves that a device
    // is there. The object works on the bus's master end and is declared after it, so it is
    // destroyed first.
    SlaveBus slaves(bus.Master(), {{1, false}, {17, false}, {42, true}});
    const struct {
        const char* name;
        QByteArray port;
        const char* range;
        int status;
        // One pattern for each device, in the order of the addresses. An empty list means that a
        // scan without a find prints nothing at all.
        QStringList lines;  // patterns of stdout's lines
    } cases[] = {
        {"three slaves",
         bus.Path(),
         "1-50",
         0,
         {QStringLiteral("1,115200,[0-9]+\\.[0-9],reply"), QStringLiteral("17,115200,[0-9]+\\.[0-9],reply"),
          QStringLiteral("42,115200,[0-9]+\\.[0-9],exception 02 illegal data address")}},
        {"a silent line", silent.Path(), "1-5@9600", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("modbus_cfg.ini"));
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Baud is a position in the list of rates, counted from 0: entry 12 is 115200. The first
        // case gives no rate of its own and so must report 115200 in its lines.
        file.write("[Main]\nPortNo=1\nBaud=12\n[Ports]\nCOM1=" + c.port + "\n");
        file.close();
        QProcessEnvironment env = Offscreen();
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VEZIZOREZA_PATH),
                {QStringLiteral("--settings"), settings, QStringLiteral("--open"), QStringLiteral("--scan"),
                 QLatin1String(c.range), QStringLiteral("--exit-after-scan")});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.status) << err.toStdString();
        // The output ends with a newline; without skipping empty parts that would add an empty
        // last line and upset the count.
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Must stop the test on a difference, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(lines.size(), c.lines.size()) << lines.join(u'|').toStdString();
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(c.lines[i])).match(lines[i]).hasMatch())
                << lines[i].toStdString();
        // Saved as a close saves, the port's own rate with it.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The second case scans at 9600, so this also shows that the rate of a scan does not
        // replace the one set for the port.
        EXPECT_TRUE(file.readAll().contains("Baud=12"));
        file.close();
    }
}

// What a user types to learn what it is: answered on stdout, with no display and no window; an
// option it cannot take is refused on stderr with status 2, before any window.
TEST(StartUp, HelpAndVersionAnswerWithoutADisplayAndAnyOtherArgumentIsIgnored)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // The status tells how far each run came. 0 is an answer on stdout, 2 a refused option, and 1
    // means the arguments were accepted and the start then failed for want of a display. That is
    // how "--settings=--version" is shown to be taken as a file name and not as a request for the
    // version.
    const struct {
        QStringList arguments;
        const char* out;  // the start of what it prints
        const char* err;
        // Left out in the rows that succeed, which then get 0.
        int status = 0;
    } cases[] = {
        {{QStringLiteral("--version")}, "vezizoreza 1.", ""},
        {{QStringLiteral("-h")}, "usage: vezizoreza [--settings FILE]", ""},
        {{QStringLiteral("--help")},
         "usage: vezizoreza [--settings FILE] [--port N] [--baud RATE] [--open] [--capture FILE]\n",
         ""},
        {{QStringLiteral("--frobnicate"), QStringLiteral("--version")}, "vezizoreza 1.", ""},
        {{QStringLiteral("--port"), QStringLiteral("3"), QStringLiteral("--baud"), QStringLiteral("9600"),
          QStringLiteral("--version")},
         "vezizoreza 1.",
         ""},
        // Not one of them: the window is tried, and says there is no display.
        {{QStringLiteral("--frobnicate")}, "", "No display to show the window on", 1},
        // A value that is the next option is refused; given with "=", it is a value like any other.
        {{QStringLiteral("--settings"), QStringLiteral("--version")},
         "",
         "vezizoreza: --settings needs a value, not the option \"--version\" (--settings=--version gives that "
         "value)\n",
         2},
        {{QStringLiteral("--capture"), QStringLiteral("--open")}, "", "vezizoreza: --capture needs a value, not", 2},
        {{QStringLiteral("--settings=--version")}, "", "No display to show the window on", 1},
        {{QStringLiteral("--port=3"), QStringLiteral("--baud=9600"), QStringLiteral("--version")}, "vezizoreza 1.", ""},
        {{QStringLiteral("--baud=9601")}, "", "vezizoreza: --baud takes one of", 2},
        {{QStringLiteral("--capture=")}, "", "vezizoreza: --capture needs a value\n", 2},
        {{QStringLiteral("--baud"), QStringLiteral("9601")},
         "",
         "vezizoreza: --baud takes one of 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, "
         "57600, 115200, 128000, 256000, not \"9601\"\n",
         2},
        {{QStringLiteral("--baud"), QStringLiteral("9600x")}, "", "vezizoreza: --baud takes one of", 2},
        {{QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--baud"), QStringLiteral("9601")},
         "",
         "vezizoreza: --baud takes one of",
         2},
        {{QStringLiteral("--port"), QStringLiteral("0")}, "", "vezizoreza: --port takes a port number from 1", 2},
        {{QStringLiteral("--capture")}, "", "vezizoreza: --capture needs a value\n", 2},
        {{QStringLiteral("--settings"), QStringLiteral("")}, "", "vezizoreza: --settings needs a value\n", 2},
        {{QStringLiteral("--poll"), QStringLiteral("07")},
         "",
         "vezizoreza: --poll takes GROUP[:INTERVAL_MS[:COUNT]]",
         2},
        {{QStringLiteral("--poll=03:9")}, "", "vezizoreza: --poll takes an interval of 10 to 3600000 ms, not \"9\"", 2},
        {{QStringLiteral("--poll"), QStringLiteral("free:100:0")}, "", "vezizoreza: --poll takes a count of 1 to", 2},
        {{QStringLiteral("--poll"), QStringLiteral("03:100:5:1")}, "", "vezizoreza: --poll takes GROUP", 2},
        {{QStringLiteral("--exit-after-poll")}, "", "vezizoreza: --exit-after-poll needs --poll with a count", 2},
        {{QStringLiteral("--poll"), QStringLiteral("03:100"), QStringLiteral("--exit-after-poll")},
         "",
         "vezizoreza: --exit-after-poll needs --poll with a count",
         2},
        {{QStringLiteral("--scan"), QStringLiteral("300-400")}, "", "vezizoreza: --scan takes FROM-TO (1 to 247)", 2},
        {{QStringLiteral("--scan=@fast")}, "", "vezizoreza: --scan takes FROM-TO (1 to 247)", 2},
        {{QStringLiteral("--scan"), QStringLiteral("9-3")}, "", "vezizoreza: --scan takes FROM-TO (1 to 247)", 2},
        {{QStringLiteral("--exit-after-scan")}, "", "vezizoreza: --exit-after-scan needs --scan and --open", 2},
        {{QStringLiteral("--scan"), QStringLiteral("1-5"), QStringLiteral("--exit-after-scan")},
         "",
         "vezizoreza: --exit-after-scan needs --scan and --open",
         2},
        {{QStringLiteral("--scan=")}, "", "vezizoreza: --scan needs a value after =", 2},
        {{QStringLiteral("--scan"), QStringLiteral("--poll"), QStringLiteral("03")},
         "",
         "vezizoreza: --scan and --poll cannot run together",
         2},
        {{QStringLiteral("--poll"), QStringLiteral("FreeCRC:10:1000000000"), QStringLiteral("--version")},
         "vezizoreza 1.",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess program;
        program.setProcessEnvironment(env);
        // The arguments go to the program as a list with no shell between, so the empty string
        // after --settings arrives as an argument of its own and is refused as a missing value.
        program.start(QStringLiteral(VEZIZOREZA_PATH), c.arguments);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), c.status);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // Each says what it should, and nothing goes to the other stream.
        for (const auto& [said, expected] : {std::pair{out, c.out}, std::pair{err, c.err}}) {
            // Only the start is compared, which leaves the rest of the version number and the long
            // help free to change. An empty expectation is stricter: that stream must hold
            // nothing.
            if (*expected)
                EXPECT_TRUE(said.startsWith(QLatin1String(expected))) << said.toStdString();
            else
                EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        }
        // The long help is also searched for each option. The newline and two spaces in front tie
        // the match to the start of an entry, so an option merely mentioned in the usage line or
        // in another's description does not count.
        if (c.arguments == QStringList{QStringLiteral("--help")}) {
            for (const char* option :
                 {"--settings FILE", "--port N", "--baud RATE", "--open", "--capture FILE",
                  "--poll GROUP[:INTERVAL_MS[:COUNT]]", "--exit-after-poll", "--scan [FROM-TO][@RATE,RATE...]",
                  "--exit-after-scan", "-h, --help", "--version"})
                EXPECT_TRUE(out.contains(QLatin1String("\n  ") + QLatin1String(option))) << option;
        }
    }
}

}  // namespace
