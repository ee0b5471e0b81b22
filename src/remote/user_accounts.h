#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// Who may use the dashboard and the API. A viewer reads; an operator also sends,
// receives, uploads and stops.
enum class Role { Viewer, Operator };

struct Account {
    QString name;
    Role role = Role::Viewer;
};

// "viewer" / "operator", and back (std::nullopt for anything else).
QString role_name(Role role);
std::optional<Role> role_from_name(const QString& name);

// The accounts of the remote services, in a file of their own (users.ini in the data
// folder, readable by its owner only). Each account is a section named after the user:
//
//   [alice]
//   Role=operator
//   Password=pbkdf2-sha256$600000$<salt, base64>$<key, base64>
//   Token=sha256$<SHA-256 of the bearer token, hex>
//
// Neither the password nor the token is stored: a password is checked by deriving its key
// again with the stored salt and count, a token by its digest. Names are compared without
// case, as the sections of an INI file are. After load(), the checks may run on any
// thread at once; add_user() is for the command line, not for a running server.
class UserAccounts {
public:
    explicit UserAccounts(const QString& path);

    // Reads the file. A missing file is no error: there are no accounts. A line that is not
    // a valid account is skipped and named in `error`; the others still count.
    bool load(QString* error = nullptr);
    bool empty() const { return accounts_.isEmpty(); }
    qsizetype size() const { return accounts_.size(); }

    // The account whose password this is. Slow on purpose (a key derivation): never on a
    // thread that serves others meanwhile. An unknown name costs the same time.
    std::optional<Account> check_password(const QString& name, const QString& password) const;
    // The account of a bearer token (fast: a digest and a lookup).
    std::optional<Account> check_token(const QByteArray& token) const;

    // Adds the account, or gives an existing one a new role, password and token, and saves
    // the file (atomically, owner-only). The new bearer token, to be shown once; empty on
    // failure, with the reason in `error`.
    QByteArray add_user(const QString& name, Role role, const QString& password, QString* error);

    // A name that can stand as an account: 1 to 64 letters, digits, ".", "_", "-" or "@".
    static bool valid_name(const QString& name);
    static constexpr int kMinPasswordLength = 8;
    static constexpr unsigned kIterations = 600000;

    const QString& path() const { return path_; }

private:
    struct Entry {
        Account account;
        QByteArray salt;
        QByteArray key;
        unsigned iterations = 0;
        QByteArray token_digest; // SHA-256, raw
    };

    QString path_;
    QHash<QString, Entry> accounts_;      // by lower-case name
    QHash<QByteArray, QString> by_token_; // token digest -> lower-case name
};

// PBKDF2 with HMAC-SHA256: a key of `length` bytes from `password` and `salt`.
QByteArray pbkdf2_sha256(const QByteArray& password, const QByteArray& salt, unsigned iterations,
                         int length);
