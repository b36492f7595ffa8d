// Reasons in Chinese for the windows. The system, the libraries and the core give their reasons in
// English ("No such file or directory", libcurl's "Couldn't connect to server", SQLite's "database
// is locked", the expression evaluator's "operand expected at the end of the expression"); the log
// and torvane-cli keep them so. A window shows them through this file: the Chinese first and, where
// the exact words help (a system or library reason, a server's reply), the original in brackets
// after it.
#pragma once

#include <QString>

namespace torvane {

// The reason of an errno value: "文件或文件夹不存在（No such file or directory）". An errno without a
// Chinese text here gives the system's own text.
QString ErrnoReasonInChinese(int errnum);

// The reason of a libcurl result code (a CURLcode): the Chinese and, in brackets, original (the
// transfer's own detailed text, or libcurl's text for the code when original is empty).
QString CurlReasonInChinese(int code, const QString& original = {});

// A text for a window, with every English reason found in it given in Chinese: errno texts (also
// as Qt's file errors and getaddrinfo give them), libcurl's texts and its detailed transfer texts,
// an SMTP server's reply, SQLite's messages, the messages of the expression evaluator and those of
// the password store. Chinese text and anything not known stays as it is.
QString ReasonsInChinese(const QString& text);

}  // namespace torvane
