#pragma once

#include <QString>

// Where the data folder comes from, in order of precedence.
struct DataFolderSources {
    QString option;      // --data DIR
    QString environment; // VARNEL_DATA_DIR
    QString xdg_home;    // $XDG_DATA_HOME, or ~/.local/share when unset
    QString exe_folder;  // the folder that holds the executable
};

// The one folder that holds DNC.ini, the language files, the Auto Serve log and the
// utilities file. The XDG folder counts only when it exists. The result always ends with
// a separator, so that a file name can simply be appended.
QString choose_data_folder(const DataFolderSources& sources);

// The sources of this process (environment and executable location).
DataFolderSources data_folder_sources(const QString& option);
