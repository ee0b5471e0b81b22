#pragma once

#include <QByteArray>
#include <QString>

// The notation of the strings sent before and after a program and of the characters to
// strip: plain characters stand for themselves, "<n>" (n decimal) for the byte n mod 256.
// With skip_format false, plain characters are also converted into the code format (EIA
// table where it has an entry; ISO takes 0x80 off bytes above 0x80); "<n>" bytes never are.
// A malformed string ("<" without ">", or no decimal number between) gives an empty result
// and, when `error` is given, a message saying what is wrong.
QByteArray translate_control_string(const QByteArray& s, bool skip_format, int code_format,
                                    QString* error = nullptr);

// Empty when `s` is a well-formed control string, else a message for the operator. Text
// entered by the operator is also refused when it holds a character that is not a single
// byte (beyond Latin-1), which the serial line could not carry.
QString control_string_error(const QString& s);
