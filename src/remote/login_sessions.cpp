/*
 * Keeps sessions in one hash table under one mutex, keyed by the digest of the id, so whoever
 * opens, finds or closes a session hashes the id first. An entry leaves the table by close, by a
 * lookup past the idle limit, or in the sweep that open runs.
 */
#include "remote/login_sessions.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

// Ids are kept by their digest, so that the table holds nothing a cookie could be made of.
QByteArray digest(const QByteArray& id) {
    return QCryptographicHash::hash(id, QCryptographicHash::Sha256);
}

} // namespace

QByteArray LoginSessions::open(const Account& account) {
    QByteArray raw(32, Qt::Uninitialized);
    // The generator fills whole 32-bit words, here eight, so the buffer size must stay a multiple
    // of four.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(raw.data()),
                                         reinterpret_cast<quint32*>(raw.data() + raw.size()));
    const QByteArray id = raw.toHex();
    std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    forget_idle(now);
    sessions_.insert(digest(id), {account, now});
    return id;
}

std::optional<Account> LoginSessions::find(const QByteArray& id) {
    if (id.isEmpty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(digest(id));
    if (it == sessions_.end())
        return std::nullopt;
    const Clock::time_point now = now_();
    // Tested here too, as no sweep may have run since the session expired.
    if (now - it->last_used > kIdleLimit) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->last_used = now;
    return it->account;
}

void LoginSessions::close(const QByteArray& id) {
    std::lock_guard lock(mutex_);
    sessions_.remove(digest(id));
}

qsizetype LoginSessions::size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

// The caller holds the mutex, which is not recursive.
void LoginSessions::forget_idle(Clock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = now - it->last_used > kIdleLimit ? sessions_.erase(it) : std::next(it);
}
