// The accounts of the dashboard and the API: what users.ini keeps (never a password or a
// token), how passwords and tokens are checked, a file with faults, and the sessions and
// the throttle of failed sign-ins.
#include "remote/login_sessions.h"
#include "remote/login_throttle.h"
#include "remote/user_accounts.h"
#include "support/test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace std::chrono_literals;

class TestUserAccounts : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path() const { return dir_.filePath("users.ini"); }

private Q_SLOTS:
    void init() { QFile::remove(path()); }

    // Known answers of PBKDF2-HMAC-SHA256 (the test vectors published for scrypt).
    void key_derivation_gives_the_published_answers() {
        QCOMPARE(pbkdf2_sha256("passwd", "salt", 1, 64).toHex(),
                 QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
        QCOMPARE(pbkdf2_sha256("Password", "NaCl", 80000, 64).toHex(),
                 QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
    }

    // An account written and read back by another reader, as a server starting later would.
    void an_account_is_kept_as_hashes_only() {
        UserAccounts writer(path());
        QString error;
        const QByteArray token = writer.add_user("Alice", Role::Operator, "correct horse", &error);
        QVERIFY2(!token.isEmpty(), qPrintable(error));
        QCOMPARE(token.size(), 64);

        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        const QByteArray file = read_file(path());
        QVERIFY(!file.contains("correct horse"));
        QVERIFY(!file.contains(token));
        QVERIFY(file.contains("pbkdf2-sha256$600000$"));

        UserAccounts reader(path());
        QVERIFY2(reader.load(&error), qPrintable(error));
        QCOMPARE(reader.size(), 1);
        const auto ok = reader.check_password("alice", "correct horse"); // names without case
        QVERIFY(ok);
        QCOMPARE(ok->name, QString("Alice"));
        QCOMPARE(ok->role, Role::Operator);
        QVERIFY(!reader.check_password("Alice", "correct horsE"));
        QVERIFY(!reader.check_password("Alice", ""));
        QVERIFY(!reader.check_password("bob", "correct horse"));
        QCOMPARE(reader.check_token(token)->name, QString("Alice"));
        QVERIFY(!reader.check_token(token.left(63)));
        QVERIFY(!reader.check_token({}));
    }

    // Adding the same name again changes the role, the password and the token; the old
    // ones stop working, and other accounts and comments stay.
    void adding_again_replaces_the_password_and_the_token() {
        QVERIFY(write_file(path(), "; the shop's accounts\r\n"));
        UserAccounts accounts(path());
        QString error;
        const QByteArray old_token =
            accounts.add_user("alice", Role::Operator, "first pass", &error);
        QVERIFY(!accounts.add_user("bob", Role::Viewer, "bobs pass", &error).isEmpty());
        const QByteArray new_token =
            accounts.add_user("ALICE", Role::Viewer, "second pass", &error);
        QVERIFY2(!new_token.isEmpty(), qPrintable(error));

        UserAccounts reader(path());
        QVERIFY(reader.load(&error));
        QCOMPARE(reader.size(), 2);
        QVERIFY(!reader.check_password("alice", "first pass"));
        QCOMPARE(reader.check_password("alice", "second pass")->role, Role::Viewer);
        QCOMPARE(reader.check_password("alice", "second pass")->name, QString("alice"));
        QVERIFY(!reader.check_token(old_token));
        QVERIFY(reader.check_token(new_token));
        QVERIFY(reader.check_password("bob", "bobs pass"));
        QVERIFY(read_file(path()).startsWith("; the shop's accounts"));
    }

    void refused_accounts_write_nothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("empty name") << ""
                                    << "long enough";
        QTest::newRow("blank inside") << "a b"
                                      << "long enough";
        QTest::newRow("a bracket, which would end the section") << "x]y"
                                                                << "long enough";
        QTest::newRow("a line break") << "x\ny"
                                      << "long enough";
        QTest::newRow("not ASCII") << QString::fromUtf8("m\xc3\xbcller") << "long enough";
        QTest::newRow("65 characters") << QString(65, 'a') << "long enough";
        QTest::newRow("short password") << "alice"
                                        << "1234567";
    }
    void refused_accounts_write_nothing() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        UserAccounts accounts(path());
        QString error;
        QVERIFY(accounts.add_user(name, Role::Operator, password, &error).isEmpty());
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(path()));
    }

    // A file edited by hand with faults: the entries that cannot be read are named and
    // skipped, the others still sign in. A missing file means no accounts, no error.
    void a_file_with_faults_keeps_its_good_accounts() {
        UserAccounts writer(path());
        QString error;
        QVERIFY(!writer.add_user("good", Role::Operator, "good password", &error).isEmpty());
        QByteArray file = read_file(path());
        file += "[norole]\r\nRole=admin\r\nPassword=pbkdf2-sha256$1$c2FsdA==$"
                "VawEblbjCJ/sFpHCJUS2Bfp??\r\n"
                "[clear]\r\nRole=viewer\r\nPassword=secret\r\n"
                "[short]\r\nRole=viewer\r\nPassword=pbkdf2-sha256$1$c2FsdA==$AAAA\r\n"
                "[bad name!]\r\nRole=viewer\r\n";
        QVERIFY(write_file(path(), file));
        UserAccounts reader(path());
        QVERIFY(!reader.load(&error));
        for (const char* name : {"[norole]", "[clear]", "[short]", "[bad name!]"})
            QVERIFY2(error.contains(name), qPrintable(error));
        QCOMPARE(reader.size(), 1);
        QVERIFY(reader.check_password("good", "good password"));
        QVERIFY(!reader.check_password("clear", "secret"));

        QVERIFY(QFile::remove(path()));
        QVERIFY(reader.load(&error));
        QVERIFY(error.isEmpty());
        QVERIFY(reader.empty());
    }

    // Sessions: an id opens an account until it is closed or left unused for too long.
    void sessions_end_when_closed_or_idle() {
        LoginSessions sessions;
        auto now = LoginSessions::Clock::time_point{} + 1000h;
        sessions.set_clock_for_test([&] { return now; });
        const QByteArray a = sessions.open({"alice", Role::Operator});
        const QByteArray b = sessions.open({"bob", Role::Viewer});
        QCOMPARE(a.size(), 64);
        QVERIFY(a != b);
        QCOMPARE(sessions.find(a)->name, QString("alice"));
        QCOMPARE(sessions.find(b)->role, Role::Viewer);
        QVERIFY(!sessions.find("0123"));
        QVERIFY(!sessions.find({}));
        sessions.close(a);
        QVERIFY(!sessions.find(a));
        now += 7h; // used within the limit: kept
        QVERIFY(sessions.find(b));
        now += 7h;
        QVERIFY(sessions.find(b));
        now += 8h + 1s;
        QVERIFY(!sessions.find(b));
        QCOMPARE(sessions.size(), 0);
    }

    // Failed sign-ins from one address: a few are free, then each waits twice as long, up
    // to a minute; another address is not slowed; a success or a quiet quarter of an hour
    // starts afresh.
    void failed_sign_ins_slow_their_address() {
        LoginThrottle throttle;
        auto now = LoginThrottle::Clock::time_point{} + 1000h;
        throttle.set_clock_for_test([&] { return now; });
        const QString a = "192.0.2.7";
        for (int i = 0; i < LoginThrottle::kFreeFailures; ++i) {
            QCOMPARE(throttle.wait_before(a), 0ms);
            throttle.failed(a);
        }
        QCOMPARE(throttle.wait_before(a), 1000ms);
        now += 400ms;
        QCOMPARE(throttle.wait_before(a), 600ms);
        throttle.failed(a);
        QCOMPARE(throttle.wait_before(a), 2000ms);
        for (int i = 0; i < 20; ++i)
            throttle.failed(a);
        QCOMPARE(throttle.wait_before(a), 60000ms);
        QCOMPARE(throttle.wait_before("192.0.2.8"), 0ms);
        now += 16min;
        QCOMPARE(throttle.wait_before(a), 0ms);
        throttle.failed(a); // counted afresh after the quiet time
        QCOMPARE(throttle.wait_before(a), 0ms);
        for (int i = 0; i < 5; ++i)
            throttle.failed(a);
        QVERIFY(throttle.wait_before(a) > 0ms);
        throttle.succeeded(a);
        QCOMPARE(throttle.wait_before(a), 0ms);
    }
};

QTEST_GUILESS_MAIN(TestUserAccounts)
#include "test_user_accounts.moc"
