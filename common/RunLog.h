#pragma once

#include "Error.h"
#include "Result.h"

#include <QString>

// The log of a run, kept when the command line asks for one ("/LOG" or "/LOG=file"): UTF-8
// lines, each with its time, each handed to the file as it happens, so that a run killed
// half-way leaves its log up to the kill. It holds what the run did and why something
// failed, never a secret. Without an open log every call below does nothing.

// Opens the log. With `file` (made absolute against the current folder) the lines are
// added to that file; without, they go into a fresh file of the temporary folder named
// "<program>-YYYYMMDD-HHMMSS-<8 random letters and digits>.log", made exclusively: never an
// earlier log, and never a name another user could have made first. The folder must obey the trust
// rule; the file is created with mode 0600, never through a symbolic link, and one that exists must
// be a regular file of one name that no other user owns or can write. Returns the log's path, or
// the cause when it cannot be opened.
TResult<QString> OpenRunLog(const QString& program, const QString& file);

// Adds a line to the open log; from any thread.
void LogLine(const QString& text);

// Adds the failure's message and detail.
void LogFailure(const QString& what, const TError& error);

// The path of the open log; empty without one.
QString RunLogPath();

// Closes the log (the descriptor is not handed to programs the run starts anyway).
void CloseRunLog();
