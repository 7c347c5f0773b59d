// Port names on Linux: COMn to a device, first match wins, and the list of real ports with what
// sysfs says of each, on a machine of the test's own.
#include "comm/CommError.h"
#include "comm/PortNames.h"
#include "comm/ZuCommDevice.h"
#include "support/comm_errors.h"
#include "support/env_var.h"
#include "support/port_source.h"
#include "support/pty_pair.h"
#include "support/seams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// Without a line in the map, the number alone picks the device, 32 to each driver: COM1 to COM32
// are ttyS(n-1), COM33 to COM64 ttyUSB(n-33), COM65 to COM96 ttyACM(n-65) and COM97 to COM128
// ttyAMA(n-97). The cases sit on both edges of each range, such as COM64 giving ttyUSB31 and COM65
// ttyACM0. Anything else, a device path included, gives an empty string.
TEST(PortNames, NamesMapToDevicesFirstMatchWins)
{
    // The last line must lose to the first COM1 line. The com40 line has a lower-case key and
    // spaces on both sides of its value; had it not been understood, COM40 would fall back to
    // /dev/ttyUSB7.
    PortMap map("COM1=/dev/pts/77\ncom40 = /dev/serial/by-id/usb-FTDI  \nCOM200=/dev/ttyX\nCOM1=/dev/second\n");
    // clang-format off
    const struct {
        const char* name;
        const char* device;
    } cases[] = {
        {"COM1", "/dev/pts/77"},  {"COM2", "/dev/ttyS1"},     {"COM32", "/dev/ttyS31"},
        {"COM33", "/dev/ttyUSB0"}, {"COM64", "/dev/ttyUSB31"}, {"COM65", "/dev/ttyACM0"},
        {"COM96", "/dev/ttyACM31"}, {"COM97", "/dev/ttyAMA0"}, {"COM128", "/dev/ttyAMA31"},
        {"COM129", ""},           {"COM0", ""},               {"COM", ""},
        {"COMX", ""},             {"com5", "/dev/ttyS4"},     {"COM40", "/dev/serial/by-id/usb-FTDI"},
        {"COM200", "/dev/ttyX"},  {"/dev/ttyS0", ""},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(DeviceOfPort(QString::fromLatin1(c.name), PortsIn(map.File())), QString::fromLatin1(c.device))
            << c.name;
    // A file that is not there leaves the map empty, so COM1 gets its built-in device, not the
    // /dev/pts/77 of the cases above.
    EXPECT_EQ(DeviceOfPort(QStringLiteral("COM1"), PortsIn(QStringLiteral("/nonexistent/modbus_cfg.ini"))),
              QStringLiteral("/dev/ttyS0"));
}

TEST(PortNames, TheListingHoldsExistingDevicesSorted)
{
    PtyPair a, b;
    // COM300 is written ahead of COM150, so the order checked below cannot simply be that of the
    // file. Both numbers lie above COM128, which puts them behind whatever built-in ports this
    // machine has.
    PortMap map("COM300=" + QByteArray::fromStdString(a.SlavePath()) +
                "\nCOM150=" + QByteArray::fromStdString(b.SlavePath()) + "\nCOM151=/dev/does-not-exist\n");
    // No roots are given, so this lists the ports of the machine the test runs on. Only the order,
    // the last two entries and the absence of COM151 can be relied on.
    const std::vector<PortEntry> ports = ListPorts(PortsIn(map.File()));
    std::vector<int> numbers;
    for (const PortEntry& p : ports) numbers.push_back(p.number);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    // This has to stop the test: with fewer than two entries, size() - 2 below would wrap around
    // and index out of bounds.
    ASSERT_GE(ports.size(), 2u);
    EXPECT_EQ(ports[ports.size() - 2].name, QStringLiteral("COM150"));
    EXPECT_EQ(ports[ports.size() - 2].device, QString::fromStdString(b.SlavePath()));
    EXPECT_EQ(ports.back().name, QStringLiteral("COM300"));
    for (const PortEntry& p : ports) EXPECT_NE(p.number, 151);
}

TEST(PortNames, ANetworkPortIsListedAsTheUserWroteIt)
{
    // A server is not asked whether it is there: the listing would wait on the network.
    const PortMapping map{{9, QStringLiteral("tcp://192.168.1.50:4001")}, {10, QStringLiteral("rfc2217://[::1]:2217")}};
    const std::vector<PortEntry> ports = ListPorts(map);
    std::vector<QString> texts;
    // The machine's own ports may be in the list as well, so only the two mapped numbers are
    // picked out, in the order they were listed.
    for (const PortEntry& p : ports)
        if (p.number == 9 || p.number == 10) texts.push_back(PortChoiceText(p));
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("COM9 (tcp://192.168.1.50:4001)"),
                                           QStringLiteral("COM10 (rfc2217://[::1]:2217)")}));
}

// A machine of its own: /dev and /sys as the kernel lays them out for two 8250 nodes (one without
// a UART), two USB adapters (one without a serial number) and an ACM device.
class FakeSystem {
public:
    // Put and Usb each make the directories they need, so the nodes and attributes may be laid
    // down in any order. The nodes are ordinary empty files.
    FakeSystem()
    {
        for (const char* node : {"ttyS0", "ttyS1", "ttyUSB0", "ttyUSB1", "ttyACM0"})
            Put(QStringLiteral("dev/") + node, "");
        Put("sys/class/tty/ttyS0/type", "0\n");  // PORT_UNKNOWN: no UART behind it
        Put("sys/class/tty/ttyS1/type", "4\n");  // a 16550A
        Usb("1-1", "FT232R USB UART", "FTDI", "A12345", "1-1:1.0/ttyUSB0", "ttyUSB0");
        // ftdi_sio's latency timer, on the port's own device
        Put("sys/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer", "16\n");
        Usb("1-2", "CP2102 USB to UART Bridge Controller", "Silicon Labs", nullptr, "1-2:1.0/ttyUSB1", "ttyUSB1");
        // The device link of an ACM node leads to the USB interface itself (1-3:1.0), while that
        // of a ttyUSB node leads one directory deeper (1-1:1.0/ttyUSB0). The product name
        // therefore lies one level up here and two levels up there, and the listing has to find it
        // in both.
        Usb("1-3", "Pico", "Raspberry Pi", "E66038B7", "1-3:1.0", "ttyACM0");
    }
    SystemRoots Roots() const { return {dir_.filePath(QStringLiteral("dev")), dir_.filePath(QStringLiteral("sys"))}; }
    QString Path(const QString& relative) const { return dir_.filePath(relative); }

private:
    // Returns void because ASSERT_TRUE needs it; a constructor could not use that macro itself.
    // The directory is made first, since opening a QFile for writing does not create the path to
    // it.
    void Put(const QString& relative, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(dir_.filePath(relative)).path());
        QFile file(dir_.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void Usb(const char* device, const char* product, const char* maker, const char* serial, const char* port,
             const char* tty)
    {
        const QString usb = QStringLiteral("sys/devices/pci0000:00/usb1/") + device;
        Put(usb + "/idVendor", "0403\n");
        Put(usb + "/product", QByteArray(product) + '\n');
        Put(usb + "/manufacturer", QByteArray(maker) + '\n');
        // A null serial leaves the attribute file out altogether, as opposed to writing an empty
        // one; the description then ends with the maker.
        if (serial) Put(usb + "/serial", QByteArray(serial) + '\n');
        QDir().mkpath(dir_.filePath(usb + '/' + port));
        QDir().mkpath(dir_.filePath(QStringLiteral("sys/class/tty/") + tty));
        // The first argument is what the link points to, the second the link itself. Both parent
        // directories exist by now, made by the two calls above.
        QFile::link(dir_.filePath(usb + '/' + port), dir_.filePath(QStringLiteral("sys/class/tty/") + tty + "/device"));
    }
    // The tree is deleted along with this object, so a FakeSystem has to live as long as its paths
    // are in use.
    QTemporaryDir dir_;
};

TEST(PortNames, TheListShowsRealPortsAndWhatEachOneIs)
{
    FakeSystem system;
    // The link lies beside dev, not in it, so that the only way from COM7 to ttyUSB0 is to resolve
    // it.
    const QString byId = system.Path(QStringLiteral("usb-FTDI_FT232R_A12345-if00-port0"));
    ASSERT_TRUE(QFile::link(system.Path(QStringLiteral("dev/ttyUSB0")), byId));
    PortMap map("COM7=" + QFile::encodeName(byId) + "\n");
    const QString dev = system.Path(QStringLiteral("dev"));
    // One adapter appears twice, as COM7 from the map and as COM33 by its node: a mapped device
    // does not push out the built-in name.
    const struct {
        int number;
        QString device;
        const char* description;
    } expected[] = {
        {2, dev + "/ttyS1", ""},
        {7, dev + "/ttyUSB0", "FT232R USB UART · FTDI · A12345 · 16 ms"},  // the mapped name, resolved
        {33, dev + "/ttyUSB0", "FT232R USB UART · FTDI · A12345 · 16 ms"},
        {34, dev + "/ttyUSB1", "CP2102 USB to UART Bridge Controller · Silicon Labs"},
        {65, dev + "/ttyACM0", "Pico · Raspberry Pi · E66038B7"},
    };  // no COM1: ttyS0 has no UART
    const std::vector<PortEntry> ports = ListPorts(PortsIn(map.File()), system.Roots());
    // With roots of its own the list is known exactly, so the count can be compared. It must hold
    // before the loop indexes expected by the position in ports.
    ASSERT_EQ(ports.size(), std::size(expected));
    for (size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].number, expected[i].number);
        EXPECT_EQ(ports[i].device, expected[i].device);
        EXPECT_EQ(ports[i].description, QString::fromUtf8(expected[i].description)) << ports[i].number;
    }
    EXPECT_EQ(PortChoiceText(ports[2]),
              QStringLiteral("COM33 (%1/ttyUSB0) FT232R USB UART · FTDI · A12345 · 16 ms").arg(dev));
    EXPECT_EQ(PortChoiceText(ports[0]), QStringLiteral("COM2 (%1/ttyS1)").arg(dev));
    // An entry without a device is shown by its name alone, with no empty brackets.
    EXPECT_EQ(PortChoiceText({3, QStringLiteral("COM3"), QString()}), QStringLiteral("COM3"));
    // The directory "empty" was never made: a missing dev directory gives an empty list even
    // though sys still describes the ports.
    EXPECT_TRUE(
        ListPorts(PortMapping(), {system.Path(QStringLiteral("empty")), system.Path(QStringLiteral("sys"))}).empty());
}

TEST(PortNames, TheDialogOffersTheListedPortsOrCom1ToCom4WhenThereAreNone)
{
    const std::vector<PortEntry> none = PortChoices({});
    ASSERT_EQ(none.size(), 4u);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(none[size_t(n - 1)].number, n);
        EXPECT_EQ(none[size_t(n - 1)].name, QStringLiteral("COM%1").arg(n));
        EXPECT_EQ(none[size_t(n - 1)].device, QString());  // shown bare: no device that is not there
    }
    // One real port is enough to replace the four stand-by names; they are not added to it.
    const std::vector<PortEntry> one = PortChoices({{150, QStringLiteral("COM150"), QStringLiteral("/dev/pts/9")}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, QStringLiteral("COM150"));
}

}  // namespace
