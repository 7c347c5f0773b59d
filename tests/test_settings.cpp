// The settings file through the real window: the first start, the round trip of all fields,
// what a save keeps, and a save that cannot be written.
#include "comm/PortNames.h"
#include "support/broken_save.h"
#include "support/port_source.h"
#include "support/window_fixture.h"
#include "window/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace {

// The exact file of a first close, byte for byte: two entries in [Main], three in each of the
// seven groups and one in [Any], 24 in all. The order of sections and keys counts, and there is no
// [Ports] or [Traffic], as a save does not add them.
const char kFreshFile[] = "[Main]\nPortNo=1\nBaud=12\n"
                          "[01H]\n485Addr=\nRegAddr=\nRegNum=\n[02H]\n485Addr=\nRegAddr=\nRegNum=\n"
                          "[03H]\n485Addr=\nRegAddr=\nRegNum=\n[04H]\n485Addr=\nRegAddr=\nRegNum=\n"
                          "[05H]\n485Addr=\nRegAddr=\nRegValue=\n[06H]\n485Addr=\nRegAddr=\nRegValue=\n"
                          "[10H]\n485Addr=\nRegAddr=\nRegValue=\n[Any]\nValue=\n";

// The 22 fields that are saved, in the order of their entries in the file, three to a group and
// the free command last. The round trip below relies on these positions, so a field inserted here
// shifts its indexes. The pointers belong to the window that Form1 names at the time of the call,
// so ask again after Restart.
std::vector<TEdit*> StoredFields()
{
    TForm1* f = Form1;
    return {f->Edit01_485Addr,  f->Edit01_RegAddr, f->Edit01_RegNum,   f->Edit02_485Addr, f->Edit02_RegAddr,
            f->Edit02_RegNum,   f->Edit03_485Addr, f->Edit03_RegAddr,  f->Edit03_RegNum,  f->Edit04_485Addr,
            f->Edit04_RegAddr,  f->Edit04_RegNum,  f->Edit05_485Addr,  f->Edit05_RegAddr, f->Edit05_RegValue,
            f->Edit06_485Addr,  f->Edit06_RegAddr, f->Edit06_RegValue, f->Edit10_485Addr, f->Edit10_RegAddr,
            f->Edit10_RegValue, f->EditSend};
}

// Starting alone must not create the file, only the close does. That is why its absence is checked
// first.
TEST_F(WindowTest, AFirstStartHasDefaultsAndItsCloseWritesAll24Entries)
{
    EXPECT_FALSE(QFile::exists(SettingsFile()));
    for (TEdit* e : StoredFields()) EXPECT_EQ(e->Text(), QString());
    EXPECT_EQ(Form1->ZuCommDevice1->PortNo(), 1);
    EXPECT_EQ(Form1->ZuCommDevice1->Baud(), 12);
    Form1->Show();
    EXPECT_TRUE(Form1->close());
    EXPECT_EQ(ReadSettings(), QByteArray(kFreshFile));
}

// Gives each field a text of its own, so that two entries swapped in saving or loading would show.
TEST_F(WindowTest, EveryFieldTextAndThePortSettingsSurviveARestart)
{
    const std::vector<TEdit*> fields = StoredFields();
    std::vector<QString> texts;
    for (size_t i = 0; i < fields.size(); ++i) texts.push_back(QStringLiteral("v%1").arg(i));
    texts[20] = QStringLiteral("0001 0002");          // Edit10_RegValue
    texts[21] = QStringLiteral("01 03 00 00 00 01");  // EditSend
    // From here on come the texts that a settings file could easily spoil: blanks in front, blanks
    // behind, Chinese characters, an empty text, and one with the equals sign, semicolon and
    // brackets that have a meaning in the file itself.
    texts[0] = QStringLiteral("  17");
    texts[1] = QStringLiteral("0010  ");
    texts[2] = QStringLiteral("寄存器 个数");
    texts[3] = QString();
    texts[4] = QStringLiteral("a=b; [c]");
    for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetText(texts[i]);
    // The result fields are filled as well, since finding them empty after the restart proves
    // nothing unless they held something before.
    for (TEdit* e : {Form1->Edit01_RegValue, Form1->Edit02_RegValue, Form1->Edit03_RegValue, Form1->Edit04_RegValue})
        e->SetText(QStringLiteral("0007 "));
    Form1->ZuCommDevice1->SetPortNo(5);
    Form1->ZuCommDevice1->SetBaud(6);
    Form1->Show();
    ASSERT_TRUE(Form1->close());

    Restart();
    // Asked for anew, as the first list points into the window from before the restart.
    const std::vector<TEdit*> again = StoredFields();
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i]->Text(), texts[i]) << again[i]->objectName().toStdString();
    for (TEdit* e : {Form1->Edit01_RegValue, Form1->Edit02_RegValue, Form1->Edit03_RegValue, Form1->Edit04_RegValue})
        EXPECT_EQ(e->Text(), QString());  // never saved
    // Index 6 of the rate table is 9600, and the label is already right before the port is opened.
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("当前串口:COM5 波特率: 9600"));
}

// The start reads the file once: the port, the rate, the reply timeout and the fields all come
// from that one reading, whatever the file says by the time the create event fills the fields.
TEST_F(WindowTest, TheStartReadsTheFileOnceForThePortTheRateTheTimeoutAndTheFields)
{
    // The reading that counts. Each value differs from the one written two lines below and from
    // the default, so the checks can tell which source was used.
    WriteSettings("[Main]\nPortNo=7\nBaud=3\n[03H]\n485Addr=12\n[Traffic]\nReplyTimeout=250\n");
    // The constructor does the reading. ApplyPort, FillFields and ReplyTimeout further down only
    // hand out what it found.
    const StartSettings start;
    WriteSettings("[Main]\nPortNo=2\nBaud=9\n[03H]\n485Addr=99\n[Traffic]\nReplyTimeout=900\n");
    // A device of its own, so that the port and rate checked here come from start and not from the
    // window's start.
    TZuCommDevice device(nullptr);
    start.ApplyPort(device);
    start.FillFields(*Form1);
    EXPECT_EQ(device.PortNo(), 7);
    EXPECT_EQ(device.Baud(), 3);
    EXPECT_EQ(start.ReplyTimeout(), 250u);
    EXPECT_EQ(Form1->Edit03_485Addr->Text(), QStringLiteral("12"));
    Restart();  // a start now reads what the file says now
    EXPECT_EQ(Form1->ZuCommDevice1->PortNo(), 2);
    EXPECT_EQ(Form1->Edit03_485Addr->Text(), QStringLiteral("99"));
    EXPECT_EQ(Form1->Traffic().Log().ReplyTimeoutMs(), 900u);
}

// The file holds an index into the rate table and not a rate, so 12345 cannot be written. The save
// puts 12 in its place, the index a first start has too.
TEST_F(WindowTest, ARateOutsideTheTableIsSavedAsIndex12)
{
    Form1->ZuCommDevice1->SetBaudRate(12345);
    ASSERT_TRUE(Form1->close());
    EXPECT_TRUE(ReadSettings().startsWith("[Main]\nPortNo=1\nBaud=12\n"));
}

// The three bytes of the mark stand directly before the first header. Taken as part of that line
// they would hide the section.
TEST_F(WindowTest, ASettingsFileWithAByteOrderMarkReadsAsWithoutAndKeepsIt)
{
    // [Ports] comes first on purpose: it is the section that would be lost with the mark
    // unhandled, and the port map checked below would then lack COM3.
    WriteSettings("\xEF\xBB\xBF[Ports]\nCOM3=/dev/serial/by-id/usb-FTDI\n[Main]\nPortNo=3\nBaud=6\n[03H]\n485Addr=7\n");
    Restart();
    EXPECT_EQ(Form1->LabelPort->Caption(), QStringLiteral("当前串口:COM3 波特率: 9600"));
    EXPECT_EQ(DeviceOfPort(QStringLiteral("COM3"), Form1->ZuCommDevice1->PortMap()),
              QStringLiteral("/dev/serial/by-id/usb-FTDI"));
    EXPECT_EQ(Form1->Edit03_485Addr->Text(), QStringLiteral("7"));
    ASSERT_TRUE(Form1->close());
    const QByteArray saved = ReadSettings();
    // The mark has to stay at the very start, before the first header, and the entries that were
    // there keep their places.
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF[Ports]\nCOM3=/dev/serial/by-id/usb-FTDI\n[Main]\nPortNo=3\nBaud=6\n"))
        << saved.toStdString();
    // The save has to update the section it found. A second [Main] would mean it had added one of
    // its own.
    EXPECT_EQ(saved.count("[Main]"), 1);
}

// A save changes the file in place. Comments, blank lines, unknown keys and whole unknown sections
// stay as they are, and the sections that were missing follow after the last one, here from [01H]
// on.
TEST_F(WindowTest, ASaveKeepsWhatTheProgramDoesNotKnow)
{
    WriteSettings("; my bench settings\n[Main]\nPortNo=3\nBaud=6\nTheme=dark\n\n"
                  "[Ports]\nCOM3=/dev/serial/by-id/usb-FTDI_FT232R_A12345-if00-port0\n\n[Notes]\nline=keep me\n");
    Restart();
    Form1->Edit03_485Addr->SetText(QStringLiteral("1"));
    ASSERT_TRUE(Form1->close());
    const QByteArray saved = ReadSettings();
    EXPECT_TRUE(saved.startsWith("; my bench settings\n[Main]\nPortNo=3\nBaud=6\nTheme=dark\n\n"
                                 "[Ports]\nCOM3=/dev/serial/by-id/usb-FTDI_FT232R_A12345-if00-port0\n\n"
                                 "[Notes]\nline=keep me\n[01H]\n"))
        << saved.toStdString();
    // Shows that the save did take in the edited field and did not merely leave the old content
    // alone.
    EXPECT_TRUE(saved.contains("[03H]\n485Addr=1\n"));
}

// A save takes effect as a whole or not at all. While it fails, the old content stays byte for
// byte, the close is refused with one box, and the edits remain in the window for the next try.
TEST_F(WindowTest, ASaveThatFailsKeepsTheOldFileAndTheWindowOpenUntilASaveWorks)
{
    for (SaveFailure how : {SaveFailure::ReadOnlyFile, SaveFailure::DiskGivesOut}) {
        SCOPED_TRACE(NameOf(how));
        WriteSettings("[Main]\nPortNo=2\nBaud=3\n[03H]\n485Addr=old\n");
        Restart();
        const QByteArray before = ReadSettings();
        Form1->Show();
        Form1->Edit03_485Addr->SetText(QStringLiteral("new"));
        Form1->ZuCommDevice1->SetPortNo(8);
        {
            BrokenSave broken(how, SettingsFile());
            // Makes sure the obstacle really holds, since a read-only file, for one, does not stop
            // root. Without it the refusals below would mean nothing.
            ASSERT_TRUE(broken.Broken());
            MessageCapture boxes;
            EXPECT_FALSE(Form1->close());
            EXPECT_TRUE(Form1->isVisible());
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Unable to write to %1.").arg(SettingsFile()));
            EXPECT_EQ(boxes.boxes[0].icon, TMsgIcon::Error);
            EXPECT_EQ(ReadSettings(), before);
            // A failed save must not leave a half-written or temporary file beside the settings
            // either.
            EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), QStringList{QStringLiteral("modbus_cfg.ini")});
            EXPECT_FALSE(Form1->close());  // every close tries the whole save again
            EXPECT_EQ(boxes.boxes.size(), 2u);
        }
        Form1->Button4->SetEnabled(true);  // the window still works
        EXPECT_TRUE(Form1->close());
        // The obstacle is gone with the end of the block, and the same window now saves both edits
        // made before the failures.
        EXPECT_TRUE(ReadSettings().startsWith("[Main]\nPortNo=8\nBaud=3\n[03H]\n485Addr=new\n"))
            << ReadSettings().toStdString();
    }
}

// The desktop asks before a logout: the settings are saved then, with the window still open, and
// a save that fails is no box that nobody would answer.
TEST_F(WindowTest, TheDesktopsRequestToSaveBeforeALogoutSavesTheSettings)
{
    WriteSettings("[Main]\nPortNo=2\n");
    Restart();
    Form1->Show();
    Form1->Edit03_485Addr->SetText(QStringLiteral("7"));
    Form1->ZuCommDevice1->SetPortNo(4);
    // Takes the place of the desktop's request. It writes the same file as a close but leaves the
    // window up.
    Application->SaveForLogout();
    EXPECT_TRUE(ReadSettings().startsWith("[Main]\nPortNo=4\nBaud=12\n")) << ReadSettings().toStdString();
    EXPECT_TRUE(ReadSettings().contains("[03H]\n485Addr=7\n"));
    EXPECT_TRUE(Form1->isVisible());
    {
        BrokenSave broken(SaveFailure::ReadOnlyFile, SettingsFile());
        ASSERT_TRUE(broken.Broken());
        Form1->Edit03_485Addr->SetText(QStringLiteral("8"));
        MessageCapture boxes;
        // The failure goes to standard error instead of a box, so the stream is captured around
        // this one call.
        testing::internal::CaptureStderr();
        Application->SaveForLogout();
        // Two lines are expected, first the message that a close would show and then the path with
        // the system's reason. The reason is built with strerror, so the test does not depend on
        // the wording of the locale.
        EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()),
                  QStringLiteral("Unable to write to %1.\n%1: %2\n")
                      .arg(SettingsFile(), QString::fromLocal8Bit(std::strerror(EACCES))));
        EXPECT_TRUE(boxes.boxes.empty());
    }
    // The 7 from the successful save is still there, and the 8 that could not be written has not
    // damaged it.
    EXPECT_TRUE(ReadSettings().contains("[03H]\n485Addr=7\n"));
    EXPECT_TRUE(Form1->close());
}

// Damage must neither stop the start nor spread. Entries that cannot be read fall back to their
// defaults one by one, while a readable one in the same file is still used.
TEST_F(WindowTest, ADamagedFileStartsWithDefaults)
{
    QByteArray garbage;
    // Looks random but is the same in each run. As 131 is odd, the low byte goes through all 256
    // values in each 256 steps, line ends, zero bytes and brackets among them.
    for (int i = 0; i < 20000; ++i) garbage.append(char((i * 131 + 7) & 0xFF));
    // After the noise come a header without its closing bracket, a key without an equals sign, a
    // rate that is no number, and a value of extreme length. The first of the 100000 equals signs
    // separates key and value, which leaves 99999 for the field.
    WriteSettings(garbage + "\n[Main\nPortNo=x\n[Main]\nPortNo\nBaud=abc\n[01H]\n485Addr" + QByteArray(100000, '=') +
                  "\n");
    Restart();
    EXPECT_EQ(Form1->ZuCommDevice1->PortNo(), 1);
    EXPECT_EQ(Form1->ZuCommDevice1->Baud(), 12);
    EXPECT_EQ(Form1->Edit01_485Addr->Text(), QString(99999, u'='));  // everything after the first "="
    EXPECT_EQ(Form1->Edit02_485Addr->Text(), QString());
    EXPECT_TRUE(Form1->close());
}

// A FIFO left at the file's name by whoever: opening it would wait for a writer for ever.
TEST_F(WindowTest, ASettingsFileThatIsAFifoStartsWithDefaultsAndItsCloseSaysItCannotWrite)
{
    // Asserted, because without the FIFO the test would just repeat an ordinary first start.
    ASSERT_EQ(mkfifo(QFile::encodeName(SettingsFile()).constData(), 0644), 0);
    Restart();
    EXPECT_EQ(Form1->ZuCommDevice1->PortNo(), 1);
    EXPECT_EQ(Form1->ZuCommDevice1->Baud(), 12);
    // With no port map read, COM3 means the system's own serial port of that place, counted from
    // 0.
    EXPECT_EQ(DeviceOfPort(QStringLiteral("COM3"), Form1->ZuCommDevice1->PortMap()), QStringLiteral("/dev/ttyS2"));
    Form1->Show();
    {
        MessageCapture boxes;
        EXPECT_FALSE(Form1->close());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Unable to write to %1.").arg(SettingsFile()));
        EXPECT_TRUE(Form1->isVisible());
    }
    // The refused close has not replaced the FIFO by a regular file.
    EXPECT_TRUE(QFileInfo(SettingsFile()).exists() && !QFileInfo(SettingsFile()).isFile());  // left as it was
    // With the name free again the close can write its file, which shows that only the FIFO stood
    // in its way.
    ASSERT_TRUE(QFile::remove(SettingsFile()));
    EXPECT_TRUE(Form1->close());
}

// The current folder is that of the whole process, so it is remembered here and set back at the
// end for the tests that follow.
TEST_F(WindowTest, TheFileLivesBesideTheExecutableWhateverTheWorkingFolder)
{
    const QString here = QDir::currentPath();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    WriteSettings("[Main]\nPortNo=4\n");
    Restart();
    EXPECT_EQ(Form1->ZuCommDevice1->PortNo(), 4);
    EXPECT_TRUE(Form1->close());
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("modbus_cfg.ini"))));
    // Done before elsewhere goes out of scope and deletes its folder, so the process is not left
    // standing in a folder that no longer exists.
    QDir::setCurrent(here);
}

// An installed program: in PREFIX/bin, with its menu entry in PREFIX/share/applications.
class InstalledProgramTest : public WindowTest {
protected:
    // Builds the install tree in the temporary folder and moves the program into its bin. The
    // window from the base SetUp started before that move, so the tests call Restart to get one
    // that starts as an installed program. The menu entry is empty, as its presence is enough.
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(folder_.filePath(QStringLiteral("usr/share/applications"))));
        ASSERT_TRUE(QDir().mkpath(folder_.filePath(QStringLiteral("usr/bin"))));
        PutFile(folder_.filePath(QStringLiteral("usr/share/applications/org.vezizoreza.Vezizoreza.desktop")), "");
        hooks_->executablePath = folder_.filePath(QStringLiteral("usr/bin/vezizoreza"));
    }
    // Nothing is written beside the program, whose folder root, for one, could write.
    void ExpectNothingBesideTheProgram()
    {
        // Looks for any visible entry, not just the settings file. No program file was put there
        // either, so the folder has to be empty.
        EXPECT_EQ(QDir(folder_.filePath(QStringLiteral("usr/bin"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList());
    }
};

// A full round for each state of XDG_CONFIG_HOME: first start, save, restart, read back. A
// relative path in it counts as unset, as the XDG base directory rules ask.
TEST_F(InstalledProgramTest, ItKeepsItsFileInTheUserConfigurationFolderAndNothingBesideItself)
{
    const QString home = folder_.filePath(QStringLiteral("home"));
    const QString xdg = folder_.filePath(QStringLiteral("xdg"));
    const struct {
        const char* name;
        std::optional<QString> xdgConfigHome;  // none: unset
        QString expected;
    } cases[] = {
        {"XDG_CONFIG_HOME set", xdg, xdg + QStringLiteral("/vezizoreza/modbus_cfg.ini")},
        {"XDG_CONFIG_HOME unset", std::nullopt, home + QStringLiteral("/.config/vezizoreza/modbus_cfg.ini")},
        {"XDG_CONFIG_HOME relative", QStringLiteral("rel/config"),
         home + QStringLiteral("/.config/vezizoreza/modbus_cfg.ini")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // HOME leads into the temporary folder too, so the fallback to .config cannot touch the
        // files of whoever runs the tests.
        EnvVar homeVar("HOME", QFile::encodeName(home).constData());
        // Kept in a variable of its own because the next line passes on a pointer into it, which
        // must not outlive the array.
        const QByteArray xdgValue = c.xdgConfigHome ? QFile::encodeName(*c.xdgConfigHome) : QByteArray();
        EnvVar xdgVar("XDG_CONFIG_HOME", c.xdgConfigHome ? xdgValue.constData() : nullptr);
        Restart();
        EXPECT_EQ(SettingsFileName(), c.expected);
        // A first start is expected in each pass. The second and third case share one path, so
        // this holds only because the folders are removed at the end of a pass.
        EXPECT_EQ(Form1->ZuCommDevice1->PortNo(), 1);
        Form1->ZuCommDevice1->SetPortNo(6);
        Form1->Edit03_485Addr->SetText(QStringLiteral("11"));
        ASSERT_TRUE(Form1->close());
        EXPECT_TRUE(FileContent(c.expected).startsWith("[Main]\nPortNo=6\nBaud=12\n[01H]\n"))
            << FileContent(c.expected).toStdString();
        // Counts the entries by their equals signs. This works as long as none of the values typed
        // here contains one.
        EXPECT_EQ(FileContent(c.expected).count('='), 24);
        // The folders made for it are the user's alone.
        EXPECT_EQ(QFileInfo(QFileInfo(c.expected).path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        ExpectNothingBesideTheProgram();
        // The second start finds the file by itself, which shows that reading and saving settle on
        // the same path.
        Restart();
        EXPECT_EQ(Form1->ZuCommDevice1->PortNo(), 6);
        EXPECT_EQ(Form1->Edit03_485Addr->Text(), QStringLiteral("11"));
        ASSERT_TRUE(Form1->close());
        QDir(home).removeRecursively();
        QDir(xdg).removeRecursively();
    }
}

// What an administrator puts in the site's configuration folders gives every user's first
// settings, a port map say; a file beside the program, where an earlier root run may have left
// one, gives nothing.
TEST_F(InstalledProgramTest, ItsFirstSettingsComeFromTheSitesConfigurationFolders)
{
    const QString site = folder_.filePath(QStringLiteral("site"));
    const QString other = folder_.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(site + QStringLiteral("/vezizoreza")));
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/vezizoreza")));
    // Holds a comment and a port map besides the port number, so that the check of the saved file
    // can see whether the whole text was taken over and not just the known entries.
    const QByteArray siteText = "; the lab's adapters\n[Ports]\nCOM3=/dev/serial/by-id/usb-FTDI\n[Main]\nPortNo=3\n";
    PutFile(site + QStringLiteral("/vezizoreza/modbus_cfg.ini"), siteText);
    PutFile(other + QStringLiteral("/vezizoreza/modbus_cfg.ini"), "[Main]\nPortNo=9\n");  // behind the first
    // The decoy beside the program. Each of the three files names another port, so the number in
    // the window tells which was read: 3 for the first site folder, 9 for the one behind it, 8 for
    // this one.
    PutFile(folder_.filePath(QStringLiteral("usr/bin/modbus_cfg.ini")), "[Main]\nPortNo=8\n");
    // The list is searched from the front. The relative entry and the folder that does not exist
    // are passed over, and the first folder that has a file wins. There is no merging with the
    // later one.
    const QByteArray dirs = "relative/dir:" + QFile::encodeName(folder_.filePath(QStringLiteral("missing"))) + ':' +
                            QFile::encodeName(site) + ':' + QFile::encodeName(other);
    EnvVar xdgDirs("XDG_CONFIG_DIRS", dirs.constData());
    Restart();
    EXPECT_EQ(Form1->ZuCommDevice1->PortNo(), 3);
    EXPECT_EQ(DeviceOfPort(QStringLiteral("COM3"), Form1->ZuCommDevice1->PortMap()),
              QStringLiteral("/dev/serial/by-id/usb-FTDI"));
    ASSERT_TRUE(Form1->close());
    // The first save writes the user's own file, starting from the site's text and adding what was
    // missing behind it.
    EXPECT_TRUE(FileContent(SettingsFileName()).startsWith(siteText)) << FileContent(SettingsFileName()).toStdString();
    EXPECT_EQ(FileContent(site + QStringLiteral("/vezizoreza/modbus_cfg.ini")), siteText);  // never written
    // The decoy was put there by the test itself and has to go before the folder can be checked
    // for anything the program added.
    QFile::remove(folder_.filePath(QStringLiteral("usr/bin/modbus_cfg.ini")));
    ExpectNothingBesideTheProgram();
}

// A folder cannot be made below a regular file, and this stops root as well, unlike missing
// permissions.
TEST_F(InstalledProgramTest, AConfigurationFolderThatCannotBeMadeKeepsTheWindowOpenWithThePath)
{
    PutFile(folder_.filePath(QStringLiteral("afile")), "not a folder");
    EnvVar xdg("XDG_CONFIG_HOME", QFile::encodeName(folder_.filePath(QStringLiteral("afile/config"))).constData());
    Restart();
    Form1->Show();
    MessageCapture boxes;
    EXPECT_FALSE(Form1->close());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The box names the full path of the file that was wanted, although neither it nor its folders
    // exist.
    EXPECT_EQ(boxes.boxes[0].text,
              QStringLiteral("Unable to write to %1.")
                  .arg(folder_.filePath(QStringLiteral("afile/config/vezizoreza/modbus_cfg.ini"))));
    EXPECT_TRUE(Form1->isVisible());
    // The path is worked out anew at each save. Outside the install tree the program counts as not
    // installed, and its file goes beside it into the temporary folder.
    hooks_->executablePath = folder_.filePath(QStringLiteral("vezizoreza"));  // so that it can close
    EXPECT_TRUE(Form1->close());
}

// A program that is not installed (the build folder, a copied folder, the demo) keeps its file
// beside itself, even when the user has one of an installed copy; a bin folder alone, without the
// install tree around it, does not make it installed.
TEST_F(WindowTest, AProgramThatIsNotInstalledKeepsItsFileBesideItself)
{
    // The user's file of an installed copy, with port 9. That number must not reach the window,
    // and the file must not change.
    const QString user = folder_.filePath(QStringLiteral("config/vezizoreza/modbus_cfg.ini"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(user).path()));
    PutFile(user, "[Main]\nPortNo=9\n");
    // The second path ends in bin like an installed program, but there is no menu entry in a share
    // folder next to it.
    for (const QString& program :
         {folder_.filePath(QStringLiteral("vezizoreza")), folder_.filePath(QStringLiteral("copy/bin/vezizoreza"))}) {
        SCOPED_TRACE(program.toStdString());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
        hooks_->executablePath = program;
        Restart();
        EXPECT_EQ(SettingsFileName(), QFileInfo(program).path() + QStringLiteral("/modbus_cfg.ini"));
        EXPECT_EQ(Form1->ZuCommDevice1->PortNo(), 1);
        ASSERT_TRUE(Form1->close());
        // Exactly the file of a first start, so nothing was taken over from the user's file into
        // the new one.
        EXPECT_EQ(FileContent(SettingsFileName()), QByteArray(kFreshFile));
        EXPECT_EQ(FileContent(user), QByteArray("[Main]\nPortNo=9\n"));
    }
}

}  // namespace
