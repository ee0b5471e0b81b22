#pragma once

#include <QString>

// Completes a folder or file text from the settings. Empty stays empty; a text without a
// folder separator is taken to live in the data folder; a text with an extension is a file
// and stays as it is; any other text is a folder and gets a trailing separator.
// normalize_folder("/nc", d) == "/nc/", normalize_folder("NC", d) == d + "NC",
// normalize_folder("/tools/bexlin.exe", d) == "/tools/bexlin.exe".
QString normalize_folder(const QString& text, const QString& data_folder);

// A script or sound path without a folder lives in the data folder.
QString in_data_folder_unless_folder_given(const QString& path, const QString& data_folder);

// The default extension with its leading dot: "nc" -> ".nc"; empty stays empty.
QString with_leading_dot(const QString& extension);
