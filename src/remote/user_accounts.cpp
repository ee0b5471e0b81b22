/*
 * Keeps the remote users in an INI file with one section for each, and checks passwords and tokens
 * against the hashes stored there. load() fills two tables, accounts by lower-case name and names
 * by token digest, and the checks read only these, so they accept nobody before it has run.
 * add_user() writes the file and then loads it again to bring the tables in step. A password is
 * kept as a salted PBKDF2 key and a token as its SHA-256 digest; the token itself is handed out
 * once, by add_user().
 */
#include "remote/user_accounts.h"

#include "core/ini_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <nettle/pbkdf2.h>

namespace {

constexpr int kSaltBytes = 16;
// load() refuses a stored key of any other length, so changing this shuts out the accounts already
// in the file.
constexpr int kKeyBytes = 32;
constexpr int kTokenBytes = 32;

// `count` must be a multiple of 4, because the buffer is filled as 32-bit words: 16 bytes are 4
// words, 32 bytes are 8.
QByteArray random_bytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + count));
    return bytes;
}

// Equal bytes, in a time that does not depend on where they first differ.
bool same_bytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    // Differences are gathered with OR, so later equal bytes cannot clear them: 0x41 against 0x43
    // leaves 0x02 to the end. Returning at the first difference would make the time depend on its
    // place.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Tokens are found by this digest, which works only if the same token gives the same digest every
// time; hence no salt.
QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString password_field(unsigned iterations, const QByteArray& salt, const QByteArray& key) {
    // load() splits this text at "$" and expects four parts; Base64 has no "$", so salt and key
    // cannot break the split.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

// The same cost as a real check, for a name that has no account.
const QByteArray& decoy_salt() {
    static const QByteArray salt = random_bytes(kSaltBytes);
    return salt;
}

} // namespace

QString role_name(Role role) {
    return role == Role::Operator ? QStringLiteral("operator") : QStringLiteral("viewer");
}

std::optional<Role> role_from_name(const QString& name) {
    if (name.compare(QLatin1String("operator"), Qt::CaseInsensitive) == 0)
        return Role::Operator;
    if (name.compare(QLatin1String("viewer"), Qt::CaseInsensitive) == 0)
        return Role::Viewer;
    // There is no default role: load() skips an account whose role is missing or misspelt.
    return std::nullopt;
}

QByteArray pbkdf2_sha256(const QByteArray& password, const QByteArray& salt, unsigned iterations,
                         int length) {
    // The same password, salt, count and length give the same key, which is what check_password()
    // relies on. The count must be at least 1; load() refuses 0.
    QByteArray key(length, Qt::Uninitialized);
    pbkdf2_hmac_sha256(size_t(password.size()),
                       reinterpret_cast<const uint8_t*>(password.constData()), iterations,
                       size_t(salt.size()), reinterpret_cast<const uint8_t*>(salt.constData()),
                       size_t(length), reinterpret_cast<uint8_t*>(key.data()));
    return key;
}

UserAccounts::UserAccounts(const QString& path) : path_(path) {}

bool UserAccounts::valid_name(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._@-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

bool UserAccounts::load(QString* error) {
    // Emptied before anything can fail, so an unreadable file leaves no accounts instead of the
    // former ones. A missing file counts as success with no users.
    accounts_.clear();
    by_token_.clear();
    if (error)
        error->clear();
    if (!QFileInfo::exists(path_))
        return true;
    QString read_error;
    const IniFile ini = IniFile::load(path_, &read_error);
    if (!read_error.isEmpty()) {
        if (error)
            *error = read_error;
        return false;
    }
    // A faulty section is skipped and the rest still load. With three sections and one bad role,
    // two accounts work, the result is false and `error` names the third.
    QStringList faults;
    for (const QString& section : ini.sections()) {
        const auto fault = [&](const QString& why) {
            faults << QStringLiteral("[%1]: %2").arg(section, why);
        };
        if (!valid_name(section)) {
            fault(QStringLiteral("not a valid user name"));
            continue;
        }
        Entry e;
        e.account.name = section;
        const std::optional<Role> role = role_from_name(ini.value(section, QStringLiteral("Role")));
        if (!role) {
            fault(QStringLiteral("Role must be viewer or operator"));
            continue;
        }
        e.account.role = *role;
        const QStringList parts =
            ini.value(section, QStringLiteral("Password")).split(QLatin1Char('$'));
        // Stays false unless the value has four parts, the expected scheme and a numeric count. An
        // empty Password splits into one part and is refused below.
        bool count_ok = false;
        if (parts.size() == 4 && parts[0] == QLatin1String("pbkdf2-sha256"))
            e.iterations = parts[1].toUInt(&count_ok);
        if (count_ok) {
            e.salt = QByteArray::fromBase64(parts[2].toLatin1());
            e.key = QByteArray::fromBase64(parts[3].toLatin1());
        }
        // The text "0" converts without an error, so zero needs its own test. Base64 decoding
        // skips characters it does not know, so a damaged key may show only by its size.
        if (!count_ok || e.iterations == 0 || e.salt.isEmpty() || e.key.size() != kKeyBytes) {
            fault(QStringLiteral("Password is not a pbkdf2-sha256 hash"));
            continue;
        }
        const QString token = ini.value(section, QStringLiteral("Token"));
        if (token.startsWith(QLatin1String("sha256$"))) {
            // Drops the 7 characters of "sha256$"; the 64 hex digits after them give 32 bytes. A
            // digest of another size costs the account its token but is no fault: the password
            // still works.
            e.token_digest = QByteArray::fromHex(token.mid(7).toLatin1());
            if (e.token_digest.size() == 32)
                by_token_.insert(e.token_digest, section.toLower());
            else
                e.token_digest.clear();
        }
        // Lower case makes "Ops" and "ops" the same login, while the account's name keeps the
        // spelling of the file.
        accounts_.insert(section.toLower(), e);
    }
    if (!faults.isEmpty() && error)
        *error = QStringLiteral("%1: accounts skipped: %2")
                     .arg(QDir::toNativeSeparators(path_), faults.join(QStringLiteral("; ")));
    return faults.isEmpty();
}

std::optional<Account> UserAccounts::check_password(const QString& name,
                                                    const QString& password) const {
    const auto it = accounts_.constFind(name.toLower());
    if (it == accounts_.cend()) {
        // The key is thrown away; only the time it takes matters. A quick refusal here would tell
        // which names have no account.
        pbkdf2_sha256(password.toUtf8(), decoy_salt(), kIterations, kKeyBytes);
        return std::nullopt;
    }
    const Entry& e = *it;
    // Uses the salt and count stored with the account, so existing accounts still work after
    // kIterations is changed.
    if (!same_bytes(pbkdf2_sha256(password.toUtf8(), e.salt, e.iterations, int(e.key.size())),
                    e.key))
        return std::nullopt;
    return e.account;
}

std::optional<Account> UserAccounts::check_token(const QByteArray& token) const {
    if (token.isEmpty())
        return std::nullopt;
    const auto it = by_token_.constFind(sha256(token));
    if (it == by_token_.cend())
        return std::nullopt;
    // The digest leads to the lower-case name, and that to the account; load() enters both in the
    // same pass.
    return accounts_.value(*it).account;
}

QByteArray UserAccounts::add_user(const QString& name, Role role, const QString& password,
                                  QString* error) {
    // Each failure returns an empty array, which a token never is. All these checks come before
    // the write, so a refused name or password leaves the file untouched.
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    if (!valid_name(name))
        return fail(QStringLiteral("\"%1\" is not a valid user name: use 1 to 64 letters, "
                                   "digits, \".\", \"_\", \"-\" or \"@\"")
                        .arg(name));
    if (password.size() < kMinPasswordLength)
        return fail(QStringLiteral("The password must have at least %1 characters")
                        .arg(kMinPasswordLength));
    QString read_error;
    // The whole file is read so that the other users' sections are written back. An unreadable one
    // must stop the call, or saving would leave this user alone in it.
    IniFile ini = QFileInfo::exists(path_) ? IniFile::load(path_, &read_error) : IniFile();
    if (!read_error.isEmpty())
        return fail(read_error);

    const QByteArray salt = random_bytes(kSaltBytes);
    const QByteArray key = pbkdf2_sha256(password.toUtf8(), salt, kIterations, kKeyBytes);
    // The hex text, not the raw bytes, is hashed and returned, so check_token() expects the same
    // 64 characters.
    const QByteArray token = random_bytes(kTokenBytes).toHex();
    // An existing account keeps its section (and its spelling); the values are new.
    QString section = name;
    // Adding "ops" where [Ops] exists replaces that section's role, password and token; the former
    // token stops working after the reload.
    for (const QString& s : ini.sections())
        if (s.compare(name, Qt::CaseInsensitive) == 0)
            section = s;
    ini.set_value(section, QStringLiteral("Role"), role_name(role));
    ini.set_value(section, QStringLiteral("Password"), password_field(kIterations, salt, key));
    ini.set_value(section, QStringLiteral("Token"),
                  QStringLiteral("sha256$") + QString::fromLatin1(sha256(token).toHex()));

    // Written whole beside the old file and renamed over it, readable by the owner only
    // from its first byte on.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot write %1: %2")
                        .arg(QDir::toNativeSeparators(path_), file.errorString()));
    // Set before the first write, so the hashes are never in a file with wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = ini.to_bytes();
    // After a short write or a failed commit the old file stays in place, and the new token is not
    // returned.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail(QStringLiteral("Cannot write %1: %2")
                        .arg(QDir::toNativeSeparators(path_), file.errorString()));
    QString reload_error;
    // The account is already on disk by now, so faults that the reload finds in other sections do
    // not fail this call.
    load(&reload_error);
    return token;
}
