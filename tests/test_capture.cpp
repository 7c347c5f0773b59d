// The capture file on what a user or a stranger may put at its name: a pipe whose reader goes, a
// FIFO nobody reads yet, a link of another user's, a device, and a disk that fills up.
#include "support/files.h"
#include "support/qstring_print.h"
#include "support/wait.h"
#include "window/CaptureFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kHeader = QStringLiteral("time,direction,bytes,length,gap_ms,reply_ms,crc,decoded");

// A pipe's reader gone is a write error, as the program has it: no SIGPIPE.
class NoSigpipe {
public:
    NoSigpipe() { old_ = std::signal(SIGPIPE, SIG_IGN); }
    ~NoSigpipe() { std::signal(SIGPIPE, old_); }

private:
    void (*old_)(int) = SIG_DFL;
};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        capture_.OnTell = [this](const QString& text) { told_.push_back(text); };
    }
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // What a reader of `fd` has been given so far, waiting up to the deadline for `lines` lines.
    static QByteArray ReadLines(int fd, int lines)
    {
        QByteArray got;
        WaitFor([&] {
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, n);
            return got.count('\n') >= lines;
        });
        return got;
    }

    QTemporaryDir dir_;
    CaptureFile capture_;
    std::vector<QString> told_;
    NoSigpipe noSigpipe_;
};

TEST_F(CaptureTest, APipeWhoseReaderGoesIsSaidOnceAndLetGo)
{
    const QString fifo = Path("cap.fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(capture_.Open(fifo));
    capture_.Write(QStringLiteral("row 1"));
    capture_.Write(QStringLiteral("row 2"));
    EXPECT_EQ(ReadLines(reader, 3), (kHeader + QStringLiteral("\nrow 1\nrow 2\n")).toUtf8());
    close(reader);  // as `head -n 3` does
    capture_.Write(QStringLiteral("row 3"));
    capture_.Write(QStringLiteral("row 4"));
    EXPECT_FALSE(capture_.IsOpen());
    EXPECT_EQ(told_, std::vector<QString>{QStringLiteral("Cannot write the capture file %1: Broken pipe").arg(fifo)});
}

TEST_F(CaptureTest, AFifoWithNoReaderNeverBlocksAndIsWrittenOnceAReaderComes)
{
    const QString fifo = Path("cap.fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(capture_.Open(fifo));  // returns: a blocking open would wait here for ever
    EXPECT_TRUE(capture_.IsOpen());
    EXPECT_EQ(told_, std::vector<QString>{QStringLiteral("The capture file %1 is a pipe that nobody reads yet: its "
                                                         "rows are written once a reader opens it")
                                              .arg(fifo)});
    capture_.Write(QStringLiteral("before the reader"));
    const int reader = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(ReadLines(reader, 2), (kHeader + QStringLiteral("\nbefore the reader\n")).toUtf8());
    capture_.Write(QStringLiteral("after"));
    EXPECT_EQ(ReadLines(reader, 1), QByteArray("after\n"));
    EXPECT_EQ(told_.size(), 1u);
    close(reader);
}

// A reader that takes nothing holds the rows back up to a bound, and never the window.
TEST_F(CaptureTest, AReaderThatTakesNothingCostsABoundedBacklogAndIsThenLetGo)
{
    const QString fifo = Path("cap.fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(capture_.Open(fifo));
    const QString row(1000, u'x');
    int rows = 0;
    while (capture_.IsOpen() && rows < 10000) {
        capture_.Write(row);
        ++rows;
    }
    EXPECT_FALSE(capture_.IsOpen());
    // What the pipe holds (64 KiB) and the backlog, and no more.
    EXPECT_LT(rows, (CaptureFile::kPipeBacklog + (1 << 20)) / 1000);
    EXPECT_EQ(told_, std::vector<QString>{
                         QStringLiteral("Cannot write the capture file %1: its reader does not keep up").arg(fifo)});
    close(reader);
}

TEST_F(CaptureTest, OnlyARegularFileOrAPipeAndNoLinkOfAnotherUserIsWritten)
{
    const QString target = Path("target.csv");
    PutFile(target, "kept\n");
    const QString own = Path("own-link.csv");
    ASSERT_TRUE(QFile::link(target, own));
    ASSERT_TRUE(capture_.Open(own));  // one's own link is followed, as editors do
    capture_.Write(QStringLiteral("row"));
    EXPECT_EQ(FileContent(target), QByteArray("kept\nrow\n"));
    EXPECT_TRUE(told_.empty());

    const struct {
        const char* what;
        QString path;
        const char* why;
    } refused[] = {
        {"a folder", dir_.path(), "Is a directory"},
        {"a device", QStringLiteral("/dev/null"), "not a regular file or a pipe"},
        {"a folder that is not there", Path("no/such/cap.csv"), "No such file or directory"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        told_.clear();
        CaptureFile other;
        other.OnTell = [this](const QString& text) { told_.push_back(text); };
        EXPECT_FALSE(other.Open(r.path));
        EXPECT_FALSE(other.IsOpen());
        EXPECT_EQ(told_,
                  std::vector<QString>{
                      QStringLiteral("Cannot write the capture file %1: %2").arg(r.path, QString::fromLatin1(r.why))});
    }
}

// In a shared folder a user may point a link at root's files: root's capture does not follow it.
TEST_F(CaptureTest, ALinkOfAnotherUsersIsNotFollowed)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    const QString target = Path("root-owned");
    PutFile(target, "root's\n");
    ASSERT_EQ(chmod(QFile::encodeName(dir_.path()).constData(), 01777), 0);  // sticky, as /tmp
    const QString link = Path("cap.csv");
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_EQ(lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);  // nobody's
    EXPECT_FALSE(capture_.Open(link));
    capture_.Write(QStringLiteral("row"));
    EXPECT_EQ(FileContent(target), QByteArray("root's\n"));
    EXPECT_EQ(told_,
              std::vector<QString>{QStringLiteral("Cannot write the capture file %1: Permission denied").arg(link)});
}

// A full disk: the row is written whole or not at all, and the cause is the system's own.
TEST_F(CaptureTest, AShortWriteLeavesTheFileAtItsLastWholeRow)
{
    const QString path = Path("cap.csv");
    ASSERT_TRUE(capture_.Open(path));
    capture_.Write(QStringLiteral("whole"));
    int room = 4;  // the disk takes four more bytes
    capture_.Writer = [&room](int fd, const char* data, size_t size) -> ssize_t {
        if (room == 0) return errno = ENOSPC, -1;
        const ssize_t n = write(fd, data, std::min(size, size_t(room)));
        room -= int(n);
        return n;
    };
    capture_.Write(QStringLiteral("cut in the middle"));
    EXPECT_EQ(FileContent(path), (kHeader + QStringLiteral("\nwhole\n")).toUtf8());
    EXPECT_FALSE(capture_.IsOpen());
    EXPECT_EQ(told_, std::vector<QString>{
                         QStringLiteral("Cannot write the capture file %1: No space left on device").arg(path)});
}

}  // namespace
