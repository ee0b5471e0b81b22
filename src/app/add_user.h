#pragma once

#include <QString>

// `varnel --add-user NAME --role ROLE`: asks for the password (twice, without echo, on a
// terminal; one line of standard input otherwise), writes the account to users.ini in the
// data folder and prints the account's API token, which is shown this once only. The exit
// code.
int run_add_user(const QString& data_folder, const QString& name, const QString& role);
