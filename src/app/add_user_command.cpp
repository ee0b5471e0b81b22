/*
 * Adds an account using streams handed in by the caller, so input, result and messages can each be
 * redirected. The role, name and data folder are checked before the password is read, and
 * Accounts::add_user comes last, so a refusal up to then leaves the accounts untouched. Each
 * failure goes through one helper that prints the reason and gives exit code 2.
 */
#include "app/add_user_command.h"

#include "core/command_line.h"
#include "remote/accounts.h"

#include <QDir>
#include <QString>

#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// One line from `in`, without its line end; echo off while it is typed on a terminal.
bool read_secret(std::FILE* in, std::FILE* err, const char* prompt, QString* line) {
    const int fd = fileno(in);
    const bool terminal = isatty(fd);
    termios saved{};
    if (terminal) {
        // Echo off before the prompt: what is typed after it never shows.
        if (tcgetattr(fd, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(fd, TCSAFLUSH, &quiet);
        }
        std::fputs(prompt, err);
        std::fflush(err);
    }
    std::string text;
    // An int, not a char, so that EOF stays distinct from a byte of value 0xFF. Its last value
    // also tells the return below how the loop ended.
    int c = 0;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        text.push_back(char(c));
    if (terminal) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        // The Enter key was not echoed, so the line break is written here.
        std::fputc('\n', err);
    }
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    *line = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // False only when the input ended with no text: "abc" without a line end is accepted, and a
    // bare Enter gives true with an empty line.
    return c != EOF || !text.empty();
}

} // namespace

int run_add_user(const CommandLine& command_line, const QString& data_folder, std::FILE* in,
                 std::FILE* out, std::FILE* err) {
    const auto refuse = [&](const QString& why) {
        std::fprintf(err, "varnel: %s\n", why.toLocal8Bit().constData());
        return 2;
    };
    const QString& name = command_line.add_user;
    // Without --role the account gets the viewer role; a role that is given but not recognised is
    // refused rather than replaced by this default.
    Role role = Role::Viewer;
    if (!command_line.role.isEmpty()) {
        role = role_from_name(command_line.role);
        if (role == Role::None)
            return refuse(QStringLiteral("--role must be viewer or operator, not \"%1\"")
                              .arg(command_line.role));
    }
    if (!Accounts::valid_name(name))
        return refuse(QStringLiteral("\"%1\" is not a valid user name: use 1 to 64 letters, "
                                     "digits, \".\", \"_\", \"-\" or \"@\"")
                          .arg(name));
    // The empty case is tested separately because QDir takes an empty path as the working
    // directory, which would pass the exists() check.
    if (data_folder.isEmpty() || !QDir(data_folder).exists())
        return refuse(QStringLiteral("The data folder %1 does not exist")
                          .arg(QDir::toNativeSeparators(data_folder)));

    QString password;
    const QByteArray prompt = QStringLiteral("Password for %1: ").arg(name).toLocal8Bit();
    if (!read_secret(in, err, prompt.constData(), &password))
        return refuse(QStringLiteral("No password given"));
    // The test is on `in`, the stream being read, so piped input needs just one line.
    if (isatty(fileno(in))) {
        QString again;
        if (!read_secret(in, err, "The same password again: ", &again) || again != password)
            return refuse(QStringLiteral("The two passwords differ; nothing was changed"));
    }

    const QString path = QDir(data_folder).filePath(QStringLiteral("users.ini"));
    QByteArray token;
    QString error;
    if (!Accounts::add_user(path, name, role, password, &token, &error))
        return refuse(error);
    // The token goes to `out` while prompts and refusals go to `err`, so a caller can capture the
    // result alone.
    std::fprintf(out,
                 "Account %s (%s) written to %s.\n"
                 "Its API token, shown only now (send it as \"Authorization: Bearer TOKEN\"):\n"
                 "%s\n",
                 name.toLocal8Bit().constData(), role_name(role).toLatin1().constData(),
                 QDir::toNativeSeparators(path).toLocal8Bit().constData(), token.constData());
    return 0;
}
