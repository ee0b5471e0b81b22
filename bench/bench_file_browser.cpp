// The file browser on a folder of 20,000 NC programs: time until the list shows them all,
// and the answer to each keystroke in the filter box. Also the time to open the
// configuration dialog.
//
// file_list_first_screen: from the request to show the folder to its first screenful
// listed and painted. file_list_20000_shown: to all 20,000 listed and painted (goal: 150 ms
// or less). file_list_20000_details: to the sizes and times of all of them read too.
// filter_keystroke_median / _max: each keystroke of "O1234" typed and taken back, to the
// list filtered and painted (goal: median 16 ms or less, max 50 ms or less).
#include "app/ui/main_window.h"
#include "browser/ui/file_list.h"
#include "core/command_line.h"
#include "serial/fake_serial_device.h"
#include "settings/ui/settings_dialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

// Runs the event loop until `done` holds, answering as soon as it does (a poll with sleeps
// would add its sleep to the figure); false after `timeout_ms`.
template <class F> static bool run_until(F done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    QTimer tick; // wakes the loop now and then, so the timeout is seen
    tick.start(20);
    while (!done()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/");
    const QString programs = data + QStringLiteral("programs/");
    QDir().mkpath(programs);
    constexpr int kFiles = 20000;
    for (int i = 0; i < kFiles; ++i) {
        QFile f(programs + QStringLiteral("O%1.NC").arg(i, 5, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("%\nO1\nG0 X0\nM30\n%\n");
    }
    QFile ini(data + QStringLiteral("DNC.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write("[Varnel]\r\n[MILL1]\r\nDefaultDir=" + data.toUtf8() + "\r\n");
    ini.close();

    TPunch_d w(data, parse_command_line({}), nullptr, std::make_unique<FakeSerialDevice>());
    w.finish_start();
    w.show();
    FileListView* list = w.file_list();

    // Shown: from the request to show the folder to its entries listed and painted.
    QElapsedTimer t;
    t.start();
    list->set_folder(programs);
    run_until([&] { return list->shown_count() > 0; }, 30000);
    list->repaint();
    const double first_ms = t.nsecsElapsed() / 1e6;
    const int first_count = list->shown_count();
    if (!run_until([&] { return list->shown_count() >= kFiles; }, 30000))
        std::printf("the list did not fill within 30 s\n");
    list->repaint();
    const double shown_ms = t.nsecsElapsed() / 1e6;
    run_until([&] { return !list->loading(); }, 30000);
    list->repaint();
    const double details_ms = t.nsecsElapsed() / 1e6;
    std::printf("file_list_first_screen: %.0f ms (%d entries)\n", first_ms, first_count);
    std::printf("file_list_20000_shown: %.0f ms (%d entries; goal: 150 ms or less)\n", shown_ms,
                list->shown_count());
    std::printf("file_list_20000_details: %.0f ms\n", details_ms);

    // Each keystroke of "O1234" and back, one character at a time.
    const QString typed = QStringLiteral("O1234");
    std::vector<double> keystroke_ms;
    for (int n = 1; n <= typed.size(); ++n) {
        t.restart();
        w.filter_edit()->setText(typed.left(n));
        list->repaint();
        keystroke_ms.push_back(t.nsecsElapsed() / 1e6);
    }
    for (int n = typed.size() - 1; n >= 0; --n) {
        t.restart();
        w.filter_edit()->setText(typed.left(n));
        list->repaint();
        keystroke_ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(keystroke_ms.begin(), keystroke_ms.end());
    std::printf("filter_keystroke_median: %.1f ms (goal: 16 ms or less)\n",
                keystroke_ms[keystroke_ms.size() / 2]);
    std::printf("filter_keystroke_max: %.1f ms (goal: 50 ms or less)\n", keystroke_ms.back());

    // Opening the configuration dialog (it exists for the whole run; opening shows it).
    t.restart();
    w.settings_dialog()->show();
    w.settings_dialog()->repaint();
    std::printf("configuration_dialog_open: %.1f ms\n", t.nsecsElapsed() / 1e6);
    w.settings_dialog()->hide();
    return 0;
}
