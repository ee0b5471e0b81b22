// Start-up to the first shown main window, on a copy of the demo data.
#include "app/ui/main_window.h"
#include "core/command_line.h"
#include "serial/fake_serial_device.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Notices the first paint of the window: that is when the operator sees it.
class FirstPaint : public QObject {
public:
    bool painted = false;
    // The filter sees the event before the window does, and returning false lets the window still
    // paint itself.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// QFile::copy refuses to overwrite, so `to` must not hold these files yet; a failed copy ends the
// run with exit code 1.
bool copy_demo(const QString& to) {
    const QString from = QStringLiteral(VARNEL_SOURCE_DIR "/resources/demo");
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        // The rest of the path keeps its leading slash: "<from>/DNC.ini" becomes "<to>/DNC.ini".
        const QString dst = to + src.mid(from.size());
        QDir().mkpath(QFileInfo(dst).path());
        if (!QFile::copy(src, dst))
            return false;
    }
    QFile ini(to + "/DNC.ini");
    if (!ini.open(QIODevice::ReadWrite))
        return false;
    QByteArray text = ini.readAll().replace("@DATA@", (to + "/").toUtf8());
    // Emptied first, so no tail of the old text remains when the new text is shorter.
    ini.resize(0);
    ini.write(text);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!copy_demo(dir.path()))
        return 1;
    // Covers the QApplication and the copying of the demo data; the restart keeps both out of the
    // window's figure.
    const qint64 setup_ms = clock.elapsed();
    clock.restart();
    TPunch_d window(dir.path() + "/", parse_command_line({}), nullptr,
                    std::make_unique<FakeSerialDevice>());
    window.finish_start();
    FirstPaint watch;
    // Installed before show(), so the first paint cannot be missed.
    window.installEventFilter(&watch);
    window.show();
    while (!watch.painted && clock.elapsed() < 10000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 ms = clock.elapsed();
    std::printf("startup_application_object: %lld ms\n", static_cast<long long>(setup_ms));
    std::printf("startup_to_first_paint: %lld ms\n", static_cast<long long>(ms));
    // Without a paint in 10 s the figures are still printed, but the exit code is 1.
    return watch.painted ? 0 : 1;
}
