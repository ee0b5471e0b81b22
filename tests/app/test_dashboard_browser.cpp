// The dashboard in a real browser (headless Chromium on a phone-sized window), served by
// the program without windows with a simulated machine on its served machine's line: a
// wrong password is refused and so is a write without a session, a card changes as the
// machine asks for a program, and a program sent from a card reaches the machine.
#include "support/machine_harness.h"
#include "support/outside_clients.h"
#include "support/test_files.h"
#include "web_client.h"
#include "web_driver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "program_process.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

const QByteArray kO1000 = "%\nO1000 (ASKED)\nG00 X0\nM30\n%\n";
const QByteArray kO2000 = "%\nO2000 (FROM THE CARD)\nG01 X5. F100.\nM30\n%\n";

// A page script: the card of MILL1 (a CSS selector within it as the argument).
const QString kCard = QStringLiteral("document.querySelector('article[data-name=\"MILL1\"]')");

} // namespace

class TestDashboardBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void a_browser_watches_and_drives_a_machine() {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        const QString driver = QStandardPaths::findExecutable("chromedriver");
        if (chromium.isEmpty() || driver.isEmpty())
            QSKIP("chromium and chromium-driver are not installed");

        QTemporaryDir dir;
        const QString data = QFileInfo(dir.path()).canonicalFilePath() + "/";
        for (const char* sub : {"progs", "in", "sim", "profile"})
            QVERIFY(QDir().mkpath(data + sub));
        QVERIFY(write_file(data + "progs/O1000.NC", kO1000));
        QVERIFY(write_file(data + "progs/O2000.NC", kO2000));
        const QString fifo = data + "sim/commands";
        MachineHarness machine;
        QVERIFY(machine.start({"serve", "--code", "ascii", "--baud", "115200", "--data-bits", "8",
                               "--parity", "N", "--stop-bits", "1", "--eob", "lf", "--commands",
                               fifo, "--save-dir", data + "sim", "--rest", "1000"}));
        const int port = free_port();
        QVERIFY(write_file(
            data + "DNC.ini",
            "[Varnel]\r\nUseInternetServer=1\r\nIPAddress=127.0.0.1\r\nIPPort=" +
                QByteArray::number(port) + "\r\n[MILL1]\r\nServe=1\r\nPunchType=1\r\nCommDevice=" +
                machine.line_path().toUtf8() +
                "\r\nCommBaudRate=115200\r\nCommDataBits=8\r\nCommParity=N\r\n"
                "CommStopBits=1\r\nEOB=2\r\nDefaultExt=.NC\r\nDefaultDir=" +
                data.toUtf8() + "progs/\r\nDefaultSaveDir=" + data.toUtf8() + "in/\r\n"));
        QProcess add;
        add.setProcessEnvironment(program_environment());
        add.start(VARNEL_PROGRAM, {"--data", data, "--add-user", "alice", "--role", "operator"});
        QVERIFY(add.waitForStarted(10000));
        add.write("operator-pass\n");
        add.closeWriteChannel();
        QVERIFY(add.waitForFinished(60000));
        QCOMPARE(add.exitCode(), 0);

        QProcess varnel;
        varnel.setProcessEnvironment(program_environment());
        varnel.start(VARNEL_PROGRAM, {"--headless", "--data", data});
        QVERIFY(varnel.waitForStarted(10000));
        const auto stop_varnel = qScopeGuard([&] {
            varnel.terminate();
            if (!varnel.waitForFinished(15000))
                varnel.kill();
        });
        QVERIFY(QTest::qWaitFor(
            [&] { return web_request(port, "GET", "/api/v1/session").status == 200; }, 20000));

        const int driver_port = free_port();
        QProcess chromedriver;
        chromedriver.start(driver, {QString("--port=%1").arg(driver_port)});
        QVERIFY(chromedriver.waitForStarted());
        WebDriver browser(driver_port);
        const auto stop_browser = qScopeGuard([&] {
            browser.stop();
            chromedriver.kill();
            chromedriver.waitForFinished(5000);
        });
        // A phone's screen.
        QVERIFY(browser.start(data + "profile", 360, 780));
        browser.open(QString("http://127.0.0.1:%1/dashboard").arg(port));

        // Accounts exist: the page asks to sign in. A wrong password is refused.
        QVERIFY(browser.wait_for("return !document.getElementById('login').hidden"));
        QVERIFY(browser.type("#login-user", "alice"));
        QVERIFY(browser.type("#login-password", QString("wrong-pass") + QChar(0xE007))); // Enter
        QVERIFY(browser.wait_for(
            "return document.getElementById('login-error').textContent.includes('Wrong')"));
        // Nor may the page write without a session.
        QCOMPARE(browser
                     .run("return fetch('/api/v1/stations/MILL1/abort', {method: 'POST', "
                          "headers: {'Content-Type': 'application/json'}, body: '{}'})"
                          ".then(r => r.status)")
                     .toInt(),
                 401);
        QVERIFY(!browser.find("#login").isEmpty());

        // The right password, from the keyboard: the machine's card comes.
        QVERIFY(browser.type("#login-password", QString("operator-pass") + QChar(0xE007)));
        QVERIFY(browser.wait_for("return !!" + kCard, 20000));
        QVERIFY(browser.wait_for("return " + kCard +
                                     ".querySelector('.state').textContent"
                                     ".includes('Waiting for Server Command')",
                                 20000));
        const QString before = browser.text("article[data-name=\"MILL1\"] .last");

        // The machine asks for a program: the card shows the transfer as it ends.
        QVERIFY(tell_machine(fifo, "get O1000\n"));
        QVERIFY2(browser.wait_for("return " + kCard +
                                      ".querySelector('.last').textContent"
                                      ".includes('Send O1000.NC') && " +
                                      kCard +
                                      ".querySelector('.last').textContent.includes('Finished')",
                                  60000),
                 qPrintable(before + " / " + browser.text("article[data-name=\"MILL1\"]") +
                            machine.stdout_text()));
        QVERIFY(machine.wait_for_text("SAVED", 30000));
        QCOMPARE(read_file(data + "sim/O1000.nc"), kO1000);

        // A program sent from the card: picked in its list, sent, received by the machine.
        QVERIFY(browser.wait_for("return [..." + kCard +
                                     ".querySelectorAll('option')]"
                                     ".some(o => o.textContent === 'O2000.NC')",
                                 20000));
        QVERIFY(browser.click("article[data-name=\"MILL1\"] .programs"));
        QVERIFY(browser
                    .run("const s = " + kCard +
                         ".querySelector('.programs');"
                         "const o = [...s.options].find(o => o.textContent === 'O2000.NC');"
                         "return !!o;")
                    .toBool());
        QVERIFY(browser.click("article[data-name=\"MILL1\"] option[value$=\"/O2000.NC\"]"));
        QVERIFY(browser.click("article[data-name=\"MILL1\"] .send"));
        QVERIFY2(browser.wait_for("return " + kCard +
                                  ".querySelector('.message').textContent"
                                  ".includes('Sending')"),
                 qPrintable(browser.text("article[data-name=\"MILL1\"] .message")));
        QVERIFY(tell_machine(fifo, "read\n"));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const QString& f : QDir(data + "sim").entryList({"received-*.nc"}))
                             if (read_file(data + "sim/" + f).contains("O2000 (FROM THE CARD)"))
                                 return true;
                         return false;
                     },
                     60000),
                 qPrintable(machine.stdout_text() + machine.stderr_text()));
        QVERIFY(browser.wait_for("return " + kCard +
                                     ".querySelector('.last').textContent"
                                     ".includes('Send O2000.NC')",
                                 30000));

        // The page fits the phone's width: nothing to scroll sideways.
        QVERIFY2(browser.run("return document.documentElement.scrollWidth <= window.innerWidth")
                     .toBool(),
                 qPrintable(browser
                                .run("return document.documentElement.scrollWidth + ' > ' + "
                                     "window.innerWidth")
                                .toString()));
        // The other views open from the keyboard and show the journal.
        QVERIFY(browser.type("#tab-machines", QString(QChar(0xE014)))); // Arrow right
        QVERIFY(browser.wait_for("return !document.getElementById('journal').hidden && "
                                 "document.querySelectorAll('#journal-table tbody tr').length >= 2",
                                 20000));
    }
};

QTEST_GUILESS_MAIN(TestDashboardBrowser)
#include "test_dashboard_browser.moc"
