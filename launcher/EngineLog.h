#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the engine's log.txt says about how a run ended.

// The end of a log file, at most `limit` bytes; only a regular file is read.
QByteArray ReadLogTail(const QString& path, qint64 limit = 64 * 1024);

// The Error lines that end the log (without their prefix, at most
// `maxLines`, the last ones): the run ended on an error. Empty when the
// last line is no Error line.
QStringList EndingErrorLines(const QByteArray& logText, int maxLines = 16);
