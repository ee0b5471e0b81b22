// `varnel --add-user`, run as an administrator runs it: the built program, its password
// typed on a terminal (a pseudo-terminal here) or piped in, the account in users.ini, the
// token printed once.
#include "remote/accounts.h"
#include "support/pty_pair.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The tests compare exit codes, so leak reports are off: a leak found at exit would change the
// code. The bus address points nowhere instead of being unset, because D-Bus libraries look for a
// session bus by other means when the variable is missing.
QProcessEnvironment quiet_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnel-test-bus");
    return env;
}

// An empty role leaves out --role altogether, which is how the terminal test reaches the program's
// default role.
QStringList add_user_args(const QString& data, const QString& name, const QString& role) {
    QStringList args{"--data", data, "--add-user", name};
    if (!role.isEmpty())
        args << "--role" << role;
    return args;
}

// The token is the last line the program printed.
QByteArray token_of(const QByteArray& out) {
    // Trimming first drops the final newline, which would otherwise make the last piece empty:
    // "note\nabc\n" becomes "note\nabc" and gives "abc".
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return lines.isEmpty() ? QByteArray() : lines.last().trimmed();
}

} // namespace

class TestAddUser : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString users() const { return dir_.filePath("users.ini"); }

    // Builds a new Accounts on the file for each call, so the answer rests on what the child
    // process left on disk.
    std::optional<Account> sign_in(const QString& name, const QString& password) const {
        Accounts accounts(users());
        return accounts.check_password(name, password);
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. The folder is shared, so an
    // account left by one test would break the checks that no users.ini exists.
    void init() { QFile::remove(users()); }

    // Piped in: one line is the password; the token signs in as the account.
    void a_piped_password_makes_the_account() {
        QProcess p;
        p.setProcessEnvironment(quiet_environment());
        p.start(VARNEL_PROGRAM, add_user_args(dir_.path(), "alice", "operator"));
        QVERIFY(p.waitForStarted());
        p.write("s3cret words\n");
        // End of input after the one line: a program that went on reading would otherwise hang
        // until the wait below runs out.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(sign_in("alice", "s3cret words")->role, Role::Operator);
        Accounts accounts(users());
        QCOMPARE(accounts.check_token(token_of(out))->name, QString("alice"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(users()).constData(), &st), 0);
        // The mask drops the file type bits: 0100600 & 0777 is 0600, read and write for the owner
        // alone.
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    // Typed on a terminal: asked twice, never echoed; two different answers change nothing.
    void a_typed_password_is_asked_twice_without_echo_data() {
        QTest::addColumn<QByteArray>("again");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("the same twice") << QByteArray("typed secret") << 0;
        // Differs from the first answer only in the case of its last letter, so the comparison has
        // to be exact.
        QTest::newRow("two different") << QByteArray("typed secreT") << 2;
    }
    void a_typed_password_is_asked_twice_without_echo() {
        QFETCH(QByteArray, again);
        QFETCH(int, exitCode);
        PtyPair terminal;
        QVERIFY(terminal.ok());
        QProcess p;
        p.setProcessEnvironment(quiet_environment());
        // Only standard input is the terminal; standard error stays a pipe, where the prompts are
        // read.
        p.setStandardInputFile(terminal.slave_path());
        p.start(VARNEL_PROGRAM, add_user_args(dir_.path(), "bob", ""));
        QVERIFY(p.waitForStarted());
        QByteArray prompts;
        const auto wait_for = [&](const QByteArray& text) {
            return QTest::qWaitFor(
                [&] {
                    p.waitForReadyRead(50);
                    // A read takes the text out of the process, so the pieces are joined: a prompt
                    // that arrives in two parts still matches.
                    prompts += p.readAllStandardError();
                    return prompts.contains(text);
                },
                30000);
        };
        // Type only after the prompt: a line sent while the terminal still echoes would show up in
        // the check below.
        QVERIFY2(wait_for("Password for bob: "), prompts.constData());
        QVERIFY(terminal.send("typed secret\n"));
        QVERIFY2(wait_for("again: "), prompts.constData());
        QVERIFY(terminal.send(again + "\n"));
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), exitCode);
        const QByteArray echoed = terminal.take();
        // The first answer holds "secret" in both rows, so this one check serves both.
        QVERIFY2(!echoed.contains("secret"), echoed.constData());
        if (exitCode == 0)
            QCOMPARE(sign_in("bob", "typed secret")->role, Role::Viewer); // the default role
        else
            QVERIFY(!QFile::exists(users()));
    }

    void refused_without_writing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("why");
        QTest::newRow("unknown role") << "carl"
                                      << "admin" << QByteArray("long enough\n")
                                      << QByteArray("--role must be viewer or operator");
        // The arguments go to the program without a shell, so the semicolon arrives as part of the
        // name.
        QTest::newRow("bad name") << "carl;rm"
                                  << "" << QByteArray("long enough\n")
                                  << QByteArray("not a valid user name");
        QTest::newRow("short password")
            << "carl"
            << "" << QByteArray("short\n") << QByteArray("at least 8 characters");
        // Nothing is written before the channel closes, so the program meets end of input at once.
        QTest::newRow("no password") << "carl"
                                     << "" << QByteArray() << QByteArray("No password");
    }
    void refused_without_writing() {
        QFETCH(QString, name);
        QFETCH(QString, role);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, why);
        QProcess p;
        p.setProcessEnvironment(quiet_environment());
        p.start(VARNEL_PROGRAM, add_user_args(dir_.path(), name, role));
        QVERIFY(p.waitForStarted());
        p.write(password);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains(why), err.constData());
        // Holds only because init() removed the file before this row.
        QVERIFY(!QFile::exists(users()));
    }
};

QTEST_GUILESS_MAIN(TestAddUser)
#include "test_add_user.moc"
