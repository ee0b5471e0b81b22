#pragma once

#include <QString>

// Sets up a fresh data folder with the example machines the program carries: DNC.ini with
// its paths pointed at `data_folder`, the folders "programs" and "received", and the example
// programs. Nothing that is already there is replaced. False, with `error`, when a file
// cannot be written.
bool install_example_machines(const QString& data_folder, QString* error);
