// The INI file class: reading, writing one entry while every other line stays, atomic
// replacement, unwritable files, and damaged files.
#include "support/broken_save.h"
#include "support/child.h"
#include "support/forms.h"
#include "support/qstring_print.h"
#include "vcl/IniFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class IniTest : public ::testing::Test {
protected:
    QString Path() const { return dir_.filePath(QStringLiteral("modbus_cfg.ini")); }
    void Put(const QByteArray& content) { PutFile(Path(), content); }
    QByteArray Get() const { return FileContent(Path()); }
    QTemporaryDir dir_;
};

const QString S(const char* s)
{
    return QString::fromUtf8(s);
}

TEST_F(IniTest, ReadsSectionsAndKeysRegardlessOfCaseAndValuesExactly)
{
    Put("; a comment\n[main]\nportno = 5\nBaud=7\n\n[01H]\n485Addr=  1 \nRegAddr=0001 0002\n"
        "RegNum\n[Main]\nPortNo=99\n[Any]\nValue=中文 值\n=orphan\n[broken\nKey=x\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger(S("Main"), S("PortNo"), 1), 5);  // the first section of the name
    EXPECT_EQ(ini.ReadInteger(S("MAIN"), S("baud"), 12), 7);
    EXPECT_EQ(ini.ReadString(S("01H"), S("485Addr"), S("d")), S("  1 "));
    EXPECT_EQ(ini.ReadString(S("01h"), S("regaddr"), S("d")), S("0001 0002"));
    EXPECT_EQ(ini.ReadString(S("01H"), S("RegNum"), S("d")), S("d"));  // no "=": not an entry
    EXPECT_EQ(ini.ReadString(S("Any"), S("Value"), S("d")), S("中文 值"));
    EXPECT_EQ(ini.ReadString(S("Any"), S("Key"), S("d")), S("x"));  // "[broken" opens no section
    EXPECT_EQ(ini.ReadString(S("Nope"), S("Value"), S("d")), S("d"));
    EXPECT_EQ(TIniFile(dir_.filePath(S("absent.ini"))).ReadInteger(S("Main"), S("PortNo"), 1), 1);
}

TEST_F(IniTest, IntegersThatDoNotReadAsIntegersGiveTheDefault)
{
    Put("[Main]\na=12\nb= 12\nc=12 \nd=abc\ne=\nf=-1\ng=$1A\nh=99999999999\n");
    TIniFile ini(Path());
    const struct {
        const char* key;
        int value;
    } cases[] = {{"a", 12}, {"b", 12}, {"c", 7}, {"d", 7}, {"e", 7}, {"f", -1}, {"g", 26}, {"h", 7}, {"zz", 7}};
    for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger(S("Main"), S(c.key), 7), c.value) << c.key;
}

TEST_F(IniTest, AWriteChangesOneEntryAndKeepsEveryOtherLineByteForByte)
{
    const QByteArray before = "; keep me\n[Main]\nPortNo=1\nOther = x \n\n[Ports]\nCOM7=/dev/pts/3\n"
                              "[Mine]\nweird line without equals\n# hash comment\n";
    Put(before);
    TIniFile ini(Path());
    ini.WriteInteger(S("main"), S("portno"), 7);
    ini.UpdateFile();
    EXPECT_EQ(Get(), QByteArray("; keep me\n[Main]\nPortNo=7\nOther = x \n\n[Ports]\nCOM7=/dev/pts/3\n"
                                "[Mine]\nweird line without equals\n# hash comment\n"));
    ini.WriteInteger(S("Main"), S("Baud"), 12);  // new key: behind the section's last entry
    ini.UpdateFile();
    EXPECT_EQ(Get(), QByteArray("; keep me\n[Main]\nPortNo=7\nOther = x \nBaud=12\n\n[Ports]\nCOM7=/dev/pts/3\n"
                                "[Mine]\nweird line without equals\n# hash comment\n"));
    ini.WriteString(S("10H"), S("RegValue"), S(" 0001 0002 "));  // new section: at the end
    ini.UpdateFile();
    EXPECT_TRUE(Get().endsWith("# hash comment\n[10H]\nRegValue= 0001 0002 \n"));
    EXPECT_EQ(ini.ReadString(S("10H"), S("RegValue"), S("")), S(" 0001 0002 "));
}

TEST_F(IniTest, LineEndsAndAMissingFinalLineEndAreKept)
{
    Put("[Main]\r\nPortNo=1\r\n[Any]\r\nValue=abc");
    TIniFile ini(Path());
    ini.WriteString(S("Any"), S("Value"), S("01 03"));
    ini.UpdateFile();
    EXPECT_EQ(Get(), QByteArray("[Main]\r\nPortNo=1\r\n[Any]\r\nValue=01 03"));
    ini.WriteString(S("Main"), S("Baud"), S("6"));
    ini.UpdateFile();
    EXPECT_EQ(Get(), QByteArray("[Main]\r\nPortNo=1\r\nBaud=6\r\n[Any]\r\nValue=01 03"));
    EXPECT_EQ(ini.ReadString(S("Main"), S("PortNo"), S("")), S("1"));  // no CR in the value
}

TEST_F(IniTest, AByteOrderMarkIsReadPastAndKeptThroughAWrite)
{
    Put("\xEF\xBB\xBF[Main]\nPortNo=3\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger(S("Main"), S("PortNo"), 1), 3);
    ini.WriteInteger(S("Main"), S("PortNo"), 4);
    ini.WriteString(S("Any"), S("Value"), S("01"));
    ini.UpdateFile();
    EXPECT_EQ(Get(), QByteArray("\xEF\xBB\xBF[Main]\nPortNo=4\n[Any]\nValue=01\n"));

    Put("\xEF\xBB\xBF");  // the mark alone
    TIniFile empty(Path());
    empty.WriteString(S("Main"), S("PortNo"), S("5"));
    empty.UpdateFile();
    EXPECT_EQ(Get(), QByteArray("\xEF\xBB\xBF[Main]\nPortNo=5\n"));
}

TEST_F(IniTest, ValuesComeBackAsWrittenAndALineBreakCannotSplitAnEntry)
{
    TIniFile ini(Path());
    const QString values[] = {S(""),    S("  lead"),          S("trail  "),     S("a=b=c"),
                              S("[x]"), S("; not a comment"), S("寄存器 中文"), S("0001 0002")};
    for (const QString& v : values) {
        ini.WriteString(S("Any"), S("Value"), v);
        ini.UpdateFile();
        EXPECT_EQ(ini.ReadString(S("Any"), S("Value"), S("d")), v);
    }
    ini.WriteString(S("Any"), S("Value"), S("one\ntwo\r\nthree"));
    ini.UpdateFile();
    EXPECT_EQ(ini.ReadString(S("Any"), S("Value"), S("d")), S("one two  three"));
    EXPECT_EQ(Get().count('\n'), 2);
}

TEST_F(IniTest, ASaveThatFailsRaisesWithItsPathLeavesTheOldFileWholeAndKeepsTheWrites)
{
    const QByteArray before = "[Main]\nPortNo=3\n[Any]\nValue=" + QByteArray(100000, 'A') + "\n";
    for (SaveFailure how : {SaveFailure::ReadOnlyFile, SaveFailure::DiskGivesOut}) {
        SCOPED_TRACE(NameOf(how));
        Put(before);
        TIniFile ini(Path());
        {
            BrokenSave broken(how, Path());
            ASSERT_TRUE(broken.Broken());
            ini.WriteString(S("Main"), S("PortNo"), S("4"));
            ini.WriteString(S("Any"), S("Value"), S("new"));
            try {
                ini.UpdateFile();
                ADD_FAILURE() << "written";
            } catch (const EIniFileException& e) {
                EXPECT_EQ(e.Message(), S("Unable to write to ") + Path());
                // Why, in the system's words, for the box's details (a real full disk is below).
                if (how == SaveFailure::ReadOnlyFile)
                    EXPECT_EQ(e.Details(), Path() + S(": ") + QString::fromLocal8Bit(std::strerror(EACCES)));
                else
                    EXPECT_TRUE(e.Details().startsWith(Path() + S(": "))) << e.Details().toStdString();
            }
            EXPECT_EQ(Get(), before);  // not one of the two entries
            EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{S("modbus_cfg.ini")});  // no leftovers
            EXPECT_EQ(ini.ReadString(S("Any"), S("Value"), S("")), S("new"));                       // still pending
        }
        ini.UpdateFile();  // the next try writes all of it
        EXPECT_EQ(Get(), QByteArray("[Main]\nPortNo=4\n[Any]\nValue=new\n"));
    }
}

TEST_F(IniTest, AFileThatCannotBeMadeRaises)
{
    auto writeTo = [](const QString& path) {
        TIniFile other(path);
        other.WriteString(S("A"), S("b"), S("c"));
        other.UpdateFile();
    };
    EXPECT_THROW(writeTo(dir_.filePath(S("no/such/folder/modbus_cfg.ini"))), EIniFileException);
    QDir(dir_.path()).mkdir(S("adir.ini"));
    EXPECT_THROW(writeTo(dir_.filePath(S("adir.ini"))), EIniFileException);
}

// The file an installed program keeps for the user starts from the one beside the program.
TEST_F(IniTest, UntilTheFileExistsItsSeedIsReadAndItsFirstSaveStartsFromTheSeedsText)
{
    const QString seed = dir_.filePath(S("beside.ini"));
    const QByteArray seedText = "; from the administrator\n[Ports]\nCOM3=/dev/ttyUSB0\n[Main]\nPortNo=4\n";
    PutFile(seed, seedText);
    const QString kept = dir_.filePath(S("modbus_cfg.ini"));
    {
        TIniFile ini(kept, seed);
        EXPECT_EQ(ini.ReadInteger(S("Main"), S("PortNo"), 1), 4);
        ini.WriteInteger(S("Main"), S("PortNo"), 5);
        ini.UpdateFile();
    }
    EXPECT_EQ(Get(), QByteArray("; from the administrator\n[Ports]\nCOM3=/dev/ttyUSB0\n[Main]\nPortNo=5\n"));
    EXPECT_EQ(FileContent(seed), seedText);  // never written
    PutFile(seed, "[Main]\nPortNo=7\nBaud=3\n");
    TIniFile again(kept, seed);
    EXPECT_EQ(again.ReadInteger(S("Main"), S("PortNo"), 1), 5);  // the file now, not the seed
    EXPECT_EQ(again.ReadInteger(S("Main"), S("Baud"), 12), 12);
    // A seed that is not there seeds nothing.
    TIniFile fresh(dir_.filePath(S("other.ini")), dir_.filePath(S("missing.ini")));
    fresh.WriteString(S("A"), S("b"), S("c"));
    fresh.UpdateFile();
    EXPECT_EQ(FileContent(dir_.filePath(S("other.ini"))), QByteArray("[A]\nb=c\n"));
}

TEST_F(IniTest, ADamagedFileLoadsAndKeepsItsLinesThroughAWrite)
{
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i) garbage.append(char((i * 97) & 0xFF));
    garbage.replace('\n', 'x');
    const QByteArray longLine(2 * 1024 * 1024, 'L');
    const QByteArray tail("\xff\xfe\x00[\n", 5);
    const QByteArray before = garbage + "\n[Main\nPortNo=9\n" + longLine + "\n[Main]\nBaud\nPortNo=abc\n" + tail;
    Put(before);
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger(S("Main"), S("PortNo"), 1), 1);
    EXPECT_EQ(ini.ReadInteger(S("Main"), S("Baud"), 12), 12);
    EXPECT_EQ(ini.ReadString(S("01H"), S("485Addr"), S("")), S(""));
    ini.WriteInteger(S("Main"), S("Baud"), 6);
    ini.UpdateFile();
    const QByteArray after = Get();
    EXPECT_EQ(after, before + "Baud=6\n");  // behind the section's last line, garbage or not
    EXPECT_EQ(ini.ReadInteger(S("Main"), S("Baud"), 12), 6);
}

// Whoever put it there, only a regular file is read: nothing else at the file's name can make a
// start wait, and nothing else is replaced by a save.
TEST_F(IniTest, WhatIsNotARegularFileIsNotReadAndNotReplaced)
{
    const QString fifo = dir_.filePath(S("fifo"));
    const struct {
        const char* thing;
        std::function<bool()> lay;
    } things[] = {
        {"a FIFO", [&] { return mkfifo(QFile::encodeName(Path()).constData(), 0644) == 0; }},
        {"a folder", [&] { return QDir().mkdir(Path()); }},
        {"a link to a device", [&] { return QFile::link(S("/dev/zero"), Path()); }},
        {"a link to a FIFO",
         [&] { return mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0 && QFile::link(fifo, Path()); }},
    };
    for (const auto& t : things) {
        SCOPED_TRACE(t.thing);
        ASSERT_TRUE(t.lay());
        QByteArray content("left over");
        EXPECT_EQ(ReadRegularFile(Path(), content), FileRead::NotRegular);
        EXPECT_TRUE(content.isEmpty());
        TIniFile ini(Path());
        EXPECT_EQ(ini.ReadInteger(S("Main"), S("PortNo"), 1), 1);
        ini.WriteInteger(S("Main"), S("PortNo"), 5);
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "replaced";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message(), S("Unable to write to ") + Path());
        }
        // As a seed, it seeds nothing, and the first save starts empty.
        const QString kept = dir_.filePath(S("kept.ini"));
        TIniFile seeded(kept, Path());
        EXPECT_EQ(seeded.ReadInteger(S("Main"), S("PortNo"), 1), 1);
        seeded.WriteInteger(S("Main"), S("PortNo"), 6);
        seeded.UpdateFile();
        EXPECT_EQ(FileContent(kept), QByteArray("[Main]\nPortNo=6\n"));
        QFile::remove(kept);
        QFileInfo(Path()).isDir() && !QFileInfo(Path()).isSymLink() ? QDir().rmdir(Path()) : QFile::remove(Path());
        QFile::remove(fifo);
    }
}

TEST_F(IniTest, TheFileIsReadOnceAndReadsSeeItAsItStoodThen)
{
    Put("[Main]\nPortNo=3\nBaud=4\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger(S("Main"), S("PortNo"), 1), 3);
    Put("[Main]\nPortNo=8\nBaud=9\n");  // changed behind its back
    EXPECT_EQ(ini.ReadInteger(S("Main"), S("Baud"), 12), 4);
    EXPECT_EQ(TIniFile(Path()).ReadInteger(S("Main"), S("Baud"), 12), 9);  // a new object reads anew
}

// A save that was killed leaves its temporary file; the next save of the same file takes away
// those whose writer is gone, and nothing else.
TEST_F(IniTest, ASaveRemovesTheTemporaryFilesOfSavesWhoseProcessIsGone)
{
    ChildProcess sleeper(S("sleep"), {S("60")});
    ASSERT_TRUE(sleeper.Running());
    const QString dead = QString::number(GonePid()), live = QString::number(sleeper.Pid());
    const QString name = S("modbus_cfg.ini.saving.");
    const QStringList abandoned = {name + dead, name + QString::number(getpid())};
    const QStringList kept = {name + live, name + S("12ab"), S("other.ini.saving.") + dead, S("modbus_cfg.ini.bak")};
    Put("[Main]\nPortNo=3\n");
    for (const QString& f : abandoned + kept) PutFile(dir_.filePath(f), "[Main]\nPortNo=7\n");
    TIniFile ini(Path());
    ini.WriteInteger(S("Main"), S("PortNo"), 4);
    ini.UpdateFile();
    EXPECT_EQ(Get(), QByteArray("[Main]\nPortNo=4\n"));
    QStringList expected = kept;
    expected << S("modbus_cfg.ini");
    expected.sort();
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files, QDir::Name), expected);
    sleeper.Kill();
}

TEST_F(IniTest, ASaveKeepsTheFilesOwnerAndMode)
{
    Put("[Main]\nPortNo=3\n");
    const QByteArray path = QFile::encodeName(Path());
    // Root saving a user's file must not take it away from that user.
    const uid_t owner = geteuid() == 0 ? 4321 : geteuid();
    const gid_t group = geteuid() == 0 ? 4322 : getegid();
    ASSERT_EQ(chown(path.constData(), owner, group), 0);
    ASSERT_EQ(chmod(path.constData(), 0640), 0);
    TIniFile ini(Path());
    ini.WriteInteger(S("Main"), S("PortNo"), 4);
    ini.UpdateFile();
    struct stat st {};
    ASSERT_EQ(stat(path.constData(), &st), 0);
    EXPECT_EQ(Get(), QByteArray("[Main]\nPortNo=4\n"));
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A writable file in a folder the user may not write: no file can be made beside it, so it is
// written where it stands, a shorter text cutting it to its new length.
TEST_F(IniTest, AWritableFileInAFolderThatIsNotIsSavedInPlace)
{
    const QByteArray path = QFile::encodeName(Path());
    Put("[Main]\nPortNo=3\n[Any]\nValue=" + QByteArray(5000, 'A') + "\n; a comment\n");
    ASSERT_EQ(chmod(path.constData(), 0666), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir_.path()).constData(), 0555), 0);
    // Root writes in any folder: the save runs as a user whom the folder stops.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        int code = 0;
        try {
            TIniFile ini(Path());
            ini.WriteInteger(S("Main"), S("PortNo"), 4);
            ini.WriteString(S("Any"), S("Value"), S("short"));
            ini.UpdateFile();
        } catch (const EIniFileException&) {
            code = 1;
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(QFile::encodeName(dir_.path()).constData(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Get(), QByteArray("[Main]\nPortNo=4\n[Any]\nValue=short\n; a comment\n"));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{S("modbus_cfg.ini")});
}

// A disk that takes no more, for real: a size limit on the saving process. The replacement and
// the save in place alike fail with the system's reason, and leave the file as it was.
TEST_F(IniTest, AWriteTheSystemRefusesLeavesTheFileAsItWasAndSaysWhy)
{
    const QByteArray path = QFile::encodeName(Path());
    const QByteArray before = "[Main]\nPortNo=3\n; a comment\n";
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "replaced");
        Put(before);
        ASSERT_EQ(chmod(path.constData(), 0666), 0);
        if (inPlace) {
            ASSERT_EQ(chmod(QFile::encodeName(dir_.path()).constData(), 0555), 0);
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (inPlace && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1000, 1000};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
            TIniFile ini(Path());
            ini.WriteString(S("Any"), S("Value"), QString(5000, u'B'));
            try {
                ini.UpdateFile();
            } catch (const EIniFileException& e) {
                ini.Discard();
                _exit(e.Details() == Path() + S(": ") + QString::fromLocal8Bit(std::strerror(EFBIG)) ? 0 : 1);
            }
            _exit(2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        chmod(QFile::encodeName(dir_.path()).constData(), 0700);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);  // 1: another reason, 2: written
        EXPECT_EQ(Get(), before);
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{S("modbus_cfg.ini")});
    }
}

// A link at the file's name that someone else made is not followed for writing: root saving a
// copy in a user's folder would write wherever that user points it.
TEST_F(IniTest, ALinkOfAnotherUsersIsNotFollowedForWriting)
{
    if (geteuid() != 0) GTEST_SKIP() << "a link owned by another user needs root to make";
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(S("passwd"));
    PutFile(target, "root:x:0:0\n");
    ASSERT_TRUE(QFile::link(target, Path()));
    ASSERT_EQ(lchown(QFile::encodeName(Path()).constData(), 4321, 4321), 0);
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString(S("root:x:0:0"), S("x"), S("d")), S("d"));  // reading through it is harmless
    ini.WriteInteger(S("Main"), S("PortNo"), 4);
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "written through the link";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), S("Unable to write to ") + Path());
    }
    EXPECT_EQ(FileContent(target), QByteArray("root:x:0:0\n"));
    EXPECT_TRUE(QFileInfo(Path()).isSymLink());

    // One's own link is followed, as editors do.
    QFile::remove(Path());
    ASSERT_TRUE(QFile::link(target, Path()));
    TIniFile own(Path());
    own.WriteInteger(S("Main"), S("PortNo"), 4);
    own.UpdateFile();
    EXPECT_EQ(FileContent(target), QByteArray("root:x:0:0\n[Main]\nPortNo=4\n"));
}

}  // namespace
