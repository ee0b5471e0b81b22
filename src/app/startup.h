#pragma once

#include "settings/start_machine.h"

#include <QString>

// Rows the machine selector shows when dropped down: one more than the machines, at most 20.
int machine_dropdown_rows(int machines);

// The main window's caption: a blank, the product title, ":" and the HTTP port once the
// HTTP server exists, then the file list's folder in brackets.
QString window_caption(const QString& title, int http_port, const QString& folder);
