#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// Who may use the dashboard and the API: the accounts of users.ini in the data folder
// (mode 0600), one section per user:
//
//   [alice]
//   Role=operator
//   Password=pbkdf2-sha256:600000:<salt, base64>:<key, base64>
//   Token=sha256:<hex digest of the user's API token>
//
// A viewer reads; an operator also sends, receives, uploads and stops. Passwords are kept as
// salted PBKDF2-SHA256 keys, tokens as their SHA-256 (a token is 32 random bytes, so a
// plain digest cannot be searched), never either in the clear. The file is read again
// when it changes (looked at no more than once a second), so `varnel --add-user` takes
// effect on a running server.
enum class Role { None = 0, Viewer = 1, Operator = 2 };
QString role_name(Role role); // "viewer", "operator", "" for None
Role role_from_name(const QString& name);

struct Account {
    QString name;
    Role role = Role::None;
    QByteArray password; // the stored form
    QByteArray token;    // the stored form
};

class Accounts {
public:
    static constexpr int kIterations = 600000;

    explicit Accounts(QString path);

    const QString& path() const { return path_; }
    // There is at least one account. With none, the dashboard and the API are read-only
    // to everyone.
    bool any();
    std::optional<Account> find(const QString& name);
    // The account when `password` is its password (slow by design: run it off the
    // server's thread).
    std::optional<Account> check_password(const QString& name, const QString& password);
    std::optional<Account> check_token(const QByteArray& token);
    // A problem with the file (unreadable, readable by others), once per change; empty when
    // there is none.
    QString trouble();

    // The stored form of a password: a fresh random salt from the system's generator.
    static QByteArray hash_password(const QString& password, int iterations = kIterations);
    static bool verify_password(const QString& password, const QByteArray& stored);
    // A new API token ("vt_" and 43 characters) and its stored form.
    static QByteArray make_token();
    static QByteArray hash_token(const QByteArray& token);
    // A user name: 1 to 64 letters, digits, ".", "_", "-" or "@".
    static bool valid_name(const QString& name);

    // Adds the account or replaces its role, password and token; the file is written
    // atomically with mode 0600. `token` gets the new token in the clear (shown once).
    static bool add_user(const QString& path, const QString& name, Role role,
                         const QString& password, QByteArray* token, QString* error);

private:
    void reload_if_changed();

    QString path_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point looked_{};
    QDateTime modified_;
    qint64 size_ = -1;
    std::vector<Account> accounts_;
    QString trouble_;
    bool trouble_told_ = true;
};

// Failed logins slowed per client address: after three failures each further attempt must
// wait, one second after the fourth, doubling up to a minute; a success clears the count.
// Addresses not seen for a quarter of an hour are forgotten.
class LoginThrottle {
public:
    // Zero when `client` may try now, else the seconds it must wait.
    int wait_seconds(const QString& client);
    void failed(const QString& client);
    void succeeded(const QString& client);

private:
    struct Entry {
        int failures = 0;
        std::chrono::steady_clock::time_point next;
        std::chrono::steady_clock::time_point seen;
    };
    void forget_old(std::chrono::steady_clock::time_point now);
    std::mutex mutex_;
    std::map<QString, Entry> entries_;
};

// Signed-in browsers: a random session id in an HttpOnly, SameSite=Strict cookie, with a
// random token the page sends back on every write (X-CSRF-Token). A session ends at logout
// or after twelve hours unused.
class Sessions {
public:
    struct Session {
        QString user;
        QByteArray csrf;
        std::chrono::steady_clock::time_point used;
    };
    // A new session for `user`: its id.
    QByteArray open(const QString& user, QByteArray* csrf);
    std::optional<Session> find(const QByteArray& id);
    // Whether the session is open and not idle too long, without counting as a use.
    bool alive(const QByteArray& id);
    void close(const QByteArray& id);

private:
    std::mutex mutex_;
    std::map<QByteArray, Session> sessions_;
};

// Constant-time comparison of two secrets' stored forms.
bool same_secret(const QByteArray& a, const QByteArray& b);
