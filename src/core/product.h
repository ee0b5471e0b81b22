#pragma once

#include <QString>

// The product's identity, kept in one place: the message box caption, the help file name
// and the about box all take it from here.
inline constexpr char kProductName[] = "Varnel";
inline constexpr char kLegalTrademarks[] = "Varnel is a trademark";

// The program's version: the application version set at start-up, else the version the
// program was built as.
QString product_version();

// The three lines of the about box: product name, "By " + company name, trademarks. The
// names are the application's (QCoreApplication), so that one setting at start-up rules.
QString about_title_text();

// "Ver. " followed by the program's version.
QString about_version_text();
