/*
 * Creates an account from the command line. The role and name are checked before the password is
 * asked for, then Accounts::add_user gets the path of users.ini and fills in the token or an error
 * text. Prompts and errors go to standard error, so standard output carries only the result. Exit
 * code 2 means refused before the account step, 1 that this step failed.
 */
#include "app/add_user.h"

#include "remote/accounts.h"

#include <QDir>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// One line from standard input; on a terminal without echo, after `prompt`.
bool read_password(const char* prompt, std::string* out) {
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also drops input typed but not yet read, so earlier keystrokes do not end up
        // in the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // An empty line counts as read, and so does a last line without a line end; input that ends
    // before any character does not.
    const bool ok = bool(std::getline(std::cin, *out));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (!out->empty() && out->back() == '\r')
        out->pop_back();
    return ok;
}

} // namespace

int run_add_user(const QString& data_folder, const QString& name, const QString& role_text) {
    const Role role = role_from_name(role_text);
    if (role == Role::None) {
        std::fprintf(stderr, "--add-user needs --role viewer or --role operator\n");
        return 2;
    }
    if (!Accounts::valid_name(name)) {
        std::fprintf(stderr, "A user name is 1 to 64 letters, digits, '.', '_', '-' or '@'\n");
        return 2;
    }
    std::string password;
    if (!read_password("Password: ", &password)) {
        std::fprintf(stderr, "No password given\n");
        return 2;
    }
    // With echo off a typing slip goes unseen, so a person types the password twice.
    if (isatty(STDIN_FILENO)) {
        std::string again;
        if (!read_password("Password again: ", &again) || again != password) {
            std::fprintf(stderr, "The passwords differ; nothing was changed\n");
            return 2;
        }
    }
    const QString path = QDir(data_folder).filePath(QStringLiteral("users.ini"));
    QByteArray token;
    QString error;
    if (!Accounts::add_user(path, name, role, QString::fromStdString(password), &token, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("Account %s (%s) written to %s\n", qPrintable(name), qPrintable(role_name(role)),
                qPrintable(path));
    std::printf("API token (shown this once; send it as \"Authorization: Bearer ...\"):\n%s\n",
                token.constData());
    return 0;
}
