/*
 * Checks passwords, API tokens and browser sessions, and slows down clients that keep failing to
 * log in. Accounts keeps a copy in memory of the users file and rereads it when its time or size
 * changes, while add_user() writes the file itself and reaches a running server only through that
 * reread. Throttle entries and sessions live in memory alone and are gone after a restart. Each of
 * the three classes guards its state with its own mutex and hands out copies, so a result stays
 * valid after the lock is released.
 */
#include "remote/accounts.h"

#include "core/file_writing.h"
#include "core/ini_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// The generator fills whole 32-bit words, so n must be a multiple of four; the callers ask for 16,
// 24 and 32.
QByteArray random_bytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(out.data()),
                                         reinterpret_cast<quint32*>(out.data() + n));
    return out;
}

// The URL alphabet has no '+', '/' or '=', so tokens and session ids fit in headers and cookies
// without escaping.
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QString role_name(Role role) {
    switch (role) {
    case Role::Viewer:
        return QStringLiteral("viewer");
    case Role::Operator:
        return QStringLiteral("operator");
    case Role::None:
        break;
    }
    return {};
}

// Case and surrounding blanks do not matter: " Operator " is accepted. Anything unknown becomes
// None, and reload_if_changed() then leaves the account out.
Role role_from_name(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("viewer"))
        return Role::Viewer;
    if (n == QLatin1String("operator"))
        return Role::Operator;
    return Role::None;
}

bool same_secret(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // All differences are gathered and the loop has no early exit, so its time does not tell where
    // the first one is. Only the length shows, and a stored token always has the same one: 7
    // characters of prefix and 64 of hex.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Accounts::Accounts(QString path) : path_(std::move(path)) {}

QByteArray Accounts::hash_password(const QString& password, int iterations) {
    const QByteArray salt = random_bytes(16);
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, 32);
    // The iteration count and the salt travel with the key, so entries made with another count can
    // still be verified. Base64 contains no ':', which lets verify_password() split the text into
    // exactly four parts.
    return "pbkdf2-sha256:" + QByteArray::number(iterations) + ':' + salt.toBase64() + ':' +
           key.toBase64();
}

bool Accounts::verify_password(const QString& password, const QByteArray& stored) {
    const QList<QByteArray> parts = stored.split(':');
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256")
        return false;
    bool ok = false;
    // The upper limit keeps a damaged line from tying up a thread with an endless derivation.
    const int iterations = parts[1].toInt(&ok);
    // A count below a thousand would be no protection at all: such a line is not ours.
    if (!ok || iterations < 1000 || iterations > 100000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    const QByteArray key = QByteArray::fromBase64(parts[3]);
    // The key must have the 32 bytes that are derived below, or the two could never match.
    if (salt.isEmpty() || key.size() != 32)
        return false;
    return same_secret(QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                                          password.toUtf8(), salt, iterations, 32),
                       key);
}

QByteArray Accounts::make_token() {
    return "vt_" + random_bytes(32).toBase64(kBase64Url);
}

// No salt goes in, so the same token always gives the same text and check_token() can compare it
// with each account's stored form.
QByteArray Accounts::hash_token(const QByteArray& token) {
    return "sha256:" + QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

bool Accounts::valid_name(const QString& name) {
    if (name.isEmpty() || name.size() > 64)
        return false;
    // Plain ASCII ranges: accented letters are refused, and so are brackets, blanks and line
    // breaks, which would break the section header that the name becomes in the file.
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
               c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('@');
    });
}

// The caller must hold mutex_. This method does not lock it, and locking it twice in one thread is
// not allowed.
void Accounts::reload_if_changed() {
    const auto now = Clock::now();
    // A default looked_ means the file was never looked at, so the first call always goes on.
    // After that the file system is asked at most once a second, however many requests come in.
    if (looked_ != Clock::time_point{} && now - looked_ < std::chrono::seconds(1))
        return;
    looked_ = now;
    const QFileInfo info(path_);
    // A missing file counts as an invalid time and size -1, the values the members start with. A
    // file that appears or vanishes later is therefore noticed like any other change.
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (modified == modified_ && size == size_)
        return;
    modified_ = modified;
    size_ = size;
    // Cleared before reading, so a user deleted from the file is gone here too, and a file that
    // vanished leaves no accounts.
    accounts_.clear();
    trouble_.clear();
    trouble_told_ = false;
    if (!info.exists())
        return;
    // This is only reported: the accounts are still read. A read error below replaces the message.
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                              QFileDevice::WriteGroup | QFileDevice::WriteOther))
        trouble_ = QStringLiteral("%1 can be read by others: chmod 600 it").arg(path_);
    QString error;
    const IniFile ini = IniFile::load(path_, &error);
    if (!error.isEmpty()) {
        // Unreadable: no account at all would make everything read-only, which is safe.
        trouble_ = QStringLiteral("Accounts not read: %1").arg(error);
        return;
    }
    for (const QString& section : ini.sections()) {
        Account a;
        a.name = section;
        a.role = role_from_name(ini.value(section, QStringLiteral("Role")));
        a.password = ini.value(section, QStringLiteral("Password")).trimmed().toLatin1();
        a.token = ini.value(section, QStringLiteral("Token")).trimmed().toLatin1();
        // A section with a bad name or an unknown role is dropped without a message.
        if (valid_name(a.name) && a.role != Role::None)
            accounts_.push_back(a);
    }
}

bool Accounts::any() {
    std::lock_guard lock(mutex_);
    reload_if_changed();
    return !accounts_.empty();
}

std::optional<Account> Accounts::find(const QString& name) {
    std::lock_guard lock(mutex_);
    reload_if_changed();
    for (const Account& a : accounts_)
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            return a;
    return std::nullopt;
}

std::optional<Account> Accounts::check_password(const QString& name, const QString& password) {
    // find() has released the lock by the time it returns, so the slow derivation works on a copy
    // and does not hold up other threads.
    const std::optional<Account> a = find(name);
    // An unknown name costs as much as a known one, so the time tells nothing.
    static const QByteArray dummy = hash_password(QStringLiteral("-"), kIterations);
    if (!a) {
        verify_password(password, dummy);
        return std::nullopt;
    }
    if (!verify_password(password, a->password))
        return std::nullopt;
    return a;
}

std::optional<Account> Accounts::check_token(const QByteArray& token) {
    if (!token.startsWith("vt_"))
        return std::nullopt;
    // The token is hashed once, before the lock is taken, and its digest is compared with each
    // account.
    const QByteArray stored = hash_token(token);
    std::lock_guard lock(mutex_);
    reload_if_changed();
    for (const Account& a : accounts_)
        if (!a.token.isEmpty() && same_secret(a.token, stored))
            return a;
    return std::nullopt;
}

QString Accounts::trouble() {
    std::lock_guard lock(mutex_);
    reload_if_changed();
    // Told once per change of the file: the flag is reset only when reload_if_changed() reads the
    // file anew.
    if (trouble_told_)
        return {};
    trouble_told_ = true;
    return trouble_;
}

bool Accounts::add_user(const QString& path, const QString& name, Role role,
                        const QString& password, QByteArray* token, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!valid_name(name))
        return fail(QStringLiteral("A user name is 1 to 64 letters, digits, '.', '_', '-' or "
                                   "'@': %1")
                        .arg(name));
    if (role == Role::None)
        return fail(QStringLiteral("The role is viewer or operator"));
    if (password.size() < 8)
        return fail(QStringLiteral("The password needs at least 8 characters"));
    QString why;
    // An existing file is loaded first so that the other users are kept; if it cannot be read, the
    // method stops here and does not overwrite it.
    IniFile ini = QFileInfo::exists(path)
                      ? IniFile::load(path, &why)
                      : IniFile::from_bytes("; Accounts of the dashboard and the API "
                                            "(varnel --add-user). Keep this file 0600.\n");
    if (!why.isEmpty())
        return fail(why);
    // The section as it is spelled there already, when the user exists.
    QString section = name;
    // Names match without regard to case, as in find(). Adding "Alice" when [alice] exists updates
    // that section instead of making a second one.
    for (const QString& s : ini.sections())
        if (s.compare(name, Qt::CaseInsensitive) == 0)
            section = s;
    // A new token is made on every call, so changing only a role or password also ends the use of
    // the old token.
    const QByteArray new_token = make_token();
    ini.set_value(section, QStringLiteral("Role"), role_name(role));
    ini.set_value(section, QStringLiteral("Password"),
                  QString::fromLatin1(hash_password(password)));
    ini.set_value(section, QStringLiteral("Token"), QString::fromLatin1(hash_token(new_token)));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    // Owner only, before a byte is in it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!write_all(file, ini.to_bytes(), &why)) {
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Handed out only once the file is in place; after a failure the caller's token is untouched.
    if (token)
        *token = new_token;
    return true;
}

// ---- failed logins -------------------------------------------------------------------

void LoginThrottle::forget_old(Clock::time_point now) {
    // The sweep walks the whole map, so it waits until there are 1000 entries. Below that,
    // wait_seconds() drops an old entry when its client comes back.
    if (entries_.size() < 1000)
        return;
    std::erase_if(entries_,
                  [&](const auto& e) { return now - e.second.seen > std::chrono::minutes(15); });
}

int LoginThrottle::wait_seconds(const QString& client) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(client);
    if (it == entries_.end())
        return 0;
    const auto now = Clock::now();
    if (now - it->second.seen > std::chrono::minutes(15)) {
        entries_.erase(it);
        return 0;
    }
    if (it->second.next <= now)
        return 0;
    // Rounded up: with 0.2 seconds left the answer is 1, since 0 would mean the client may try
    // now.
    return int(std::chrono::ceil<std::chrono::seconds>(it->second.next - now).count());
}

void LoginThrottle::failed(const QString& client) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    forget_old(now);
    Entry& e = entries_[client];
    ++e.failures;
    e.seen = now;
    // The first three failures leave next at its default, in the past, so there is no wait. The
    // fourth gives 1 << 0 = 1 second, the fifth 2, the ninth 32; the tenth would give 64 and is
    // cut to 60. Limiting the shift to 6 keeps it from overflowing as failures grow.
    if (e.failures > 3)
        e.next = now + std::chrono::seconds(std::min(60, 1 << std::min(e.failures - 4, 6)));
}

void LoginThrottle::succeeded(const QString& client) {
    std::lock_guard lock(mutex_);
    entries_.erase(client);
}

// ---- sessions ------------------------------------------------------------------------

namespace {
constexpr auto kSessionIdle = std::chrono::hours(12);
}

QByteArray Sessions::open(const QString& user, QByteArray* csrf) {
    const QByteArray id = random_bytes(32).toBase64(kBase64Url);
    Session s{user, random_bytes(24).toBase64(kBase64Url), Clock::now()};
    if (csrf)
        *csrf = s.csrf;
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // Sessions that nobody asks for again are only removed here, so each login also clears out the
    // expired ones.
    std::erase_if(sessions_, [&](const auto& e) { return now - e.second.used > kSessionIdle; });
    sessions_.emplace(id, s);
    return id;
}

std::optional<Sessions::Session> Sessions::find(const QByteArray& id) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end())
        return std::nullopt;
    const auto now = Clock::now();
    if (now - it->second.used > kSessionIdle) {
        sessions_.erase(it);
        return std::nullopt;
    }
    // Each lookup starts the idle time anew, so a session in regular use does not expire. Use
    // alive() for a check that must not prolong it.
    it->second.used = now;
    return it->second;
}

bool Sessions::alive(const QByteArray& id) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    // Leaves an expired entry in the map; find() or the next open() removes it.
    return it != sessions_.end() && Clock::now() - it->second.used <= kSessionIdle;
}

void Sessions::close(const QByteArray& id) {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
}
