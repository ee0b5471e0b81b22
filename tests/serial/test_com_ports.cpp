/*
 * Checks how serial ports are listed and described, and how a profile's port setting becomes a
 * device path. The listing tests hand temporary directories to get_com_ports as its dev and sys
 * roots, so the ports of the test machine play no part. The path tests need no directories: they
 * fill a MachineProfile and compare what comm_device_path returns.
 */
#include "serial/com_ports.h"
#include "serial/device_naming.h"
#include "settings/machine_profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A failed QVERIFY leaves just this helper: the test is marked as failed, but the caller goes on.
void write_file(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void link(const QString& target, const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(QFile::link(target, path));
}

// A /dev and /sys as Linux shows them with two standard ports (one without a UART), a USB
// adapter with its by-id name, and a modem-class device.
struct Tree {
    Tree() {
        const QString dev = dir.filePath("dev");
        const QString sys = dir.filePath("sys");
        for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM0", "tty0"})
            write_file(dev + "/" + name, "");
        link("../../ttyUSB0", dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");

        const QString devices = sys + "/devices";
        // The file x has no meaning of its own. write_file creates its parent directories, and
        // those are what the device links point to.
        write_file(devices + "/platform/serial8250/tty/ttyS0/x", "");
        write_file(devices + "/pci0/usb1/1-1/product", "FT232R USB UART\n");
        write_file(devices + "/pci0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0/x", "");
        write_file(devices + "/pci0/usb1/1-2/1-2:1.0/tty/ttyACM0/x", "");
        write_file(sys + "/bus/platform/drivers/serial8250/x", "");
        // The relative target counts from the directory that holds the link: three levels up from
        // devices/platform/serial8250 is sys. Its last part is the description expected for the
        // ttyS ports.
        link("../../../bus/platform/drivers/serial8250", devices + "/platform/serial8250/driver");

        const QString cls = sys + "/class/tty";
        QDir().mkpath(cls);
        auto tty = [&](const QString& name, const QString& device, const QByteArray& type) {
            QDir().mkpath(cls + "/" + name);
            if (!device.isEmpty())
                link(device, cls + "/" + name + "/device");
            if (!type.isEmpty())
                write_file(cls + "/" + name + "/type", type);
        };
        tty("ttyS0", devices + "/platform/serial8250", "4\n");
        tty("ttyS1", devices + "/platform/serial8250", "0\n"); // no UART behind it
        tty("ttyS2", devices + "/platform/serial8250", "4\n");
        tty("ttyS10", devices + "/platform/serial8250", "4\n");
        // This device lies two levels below 1-1, which holds the product file, so the description
        // has to be found by climbing. Nothing above the ttyACM0 device has a product file, and
        // its description stays empty.
        tty("ttyUSB0", devices + "/pci0/usb1/1-1/1-1:1.0/ttyUSB0", "");
        tty("ttyACM0", devices + "/pci0/usb1/1-2/1-2:1.0", "");
    }
    QString dev() const { return dir.filePath("dev"); }
    QString sys() const { return dir.filePath("sys"); }
    QTemporaryDir dir;
};

} // namespace

class TestComPorts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lists_ports_with_descriptions() {
        Tree tree;
        const auto ports = get_com_ports(tree.dev(), tree.sys());
        QStringList names;
        QStringList descriptions;
        for (const ComPort& p : ports) {
            names << QFileInfo(p.name).fileName();
            descriptions << p.description;
        }
        // The by-id name leads, then ttyS ports in number order, so ttyS10 follows ttyS2. ttyS1
        // drops out because its type is 0, and tty0 has no entry under class/tty. The adapter
        // appears twice, by its by-id name and as ttyUSB0.
        QCOMPARE(names, (QStringList{"usb-FTDI_FT232R_USB_UART_A1-if00-port0", "ttyS0", "ttyS2",
                                     "ttyS10", "ttyUSB0", "ttyACM0"}));
        QCOMPARE(descriptions, (QStringList{"FT232R USB UART", "serial8250", "serial8250",
                                            "serial8250", "FT232R USB UART", ""}));
        QCOMPARE(ports[0].name,
                 tree.dev() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
    }

    void port_in_use_has_no_description() {
        Tree tree;
        const int fd = ::open(QFile::encodeName(tree.dev() + "/ttyUSB0").constData(), O_RDWR);
        QVERIFY(fd >= 0);
        // A flock belongs to the open file description, so it also conflicts with a second open in
        // this same process. fd has to stay open until get_com_ports returns, because closing it
        // drops the lock.
        QCOMPARE(flock(fd, LOCK_EX | LOCK_NB), 0);
        const auto ports = get_com_ports(tree.dev(), tree.sys());
        ::close(fd);
        QCOMPARE(ports.size(), size_t(6));
        QCOMPARE(ports[0].description, QString()); // by-id name of the same adapter
        QCOMPARE(ports[4].description, QString());
        QCOMPARE(ports[1].description, QString("serial8250"));
    }

    void empty_system_lists_nothing() {
        QTemporaryDir dir;
        QVERIFY(get_com_ports(dir.path(), dir.path()).empty());
    }

    void device_of_a_port_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("path");
        QTest::newRow("COM1") << 1 << ""
                              << "/dev/ttyS0";
        QTest::newRow("COM3") << 3 << ""
                              << "/dev/ttyS2";
        // Port numbers count from 1 and ttyS names from 0, so 255 gives ttyS254.
        QTest::newRow("COM255") << 255 << ""
                                << "/dev/ttyS254";
        QTest::newRow("device path wins") << 3 << "/dev/ttyUSB0"
                                          << "/dev/ttyUSB0";
        // Spaces alone count as no device path, so port 2 decides and gives ttyS1.
        QTest::newRow("blank device path") << 2 << "  "
                                           << "/dev/ttyS1";
    }
    void device_of_a_port() {
        QFETCH(int, port);
        QFETCH(QString, device);
        QFETCH(QString, path);
        MachineProfile p;
        p.CommPort = port;
        p.CommDevice = device;
        QCOMPARE(comm_device_path(p), path);
    }
};

QTEST_GUILESS_MAIN(TestComPorts)
#include "test_com_ports.moc"
