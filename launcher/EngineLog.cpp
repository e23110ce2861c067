/*
 * Reads the end of a log file and extracts the unbroken run of error lines that closes it; an
 * error followed by other text yields nothing.
 */
#include "EngineLog.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray ErrorPrefix = "Error  : ";

}  // namespace

QByteArray ReadLogTail(const QString& path, qint64 limit) {
    QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > limit)
        file.seek(file.size() - limit);
    // Capped again, since the file may grow after the size check.
    return file.read(limit);
}

QStringList EndingErrorLines(const QByteArray& logText, int maxLines) {
    QList<QByteArray> lines = logText.split('\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QStringList ending;
    // Walks backwards but prepends, which keeps file order.
    for (qsizetype i = lines.size() - 1; i >= 0 && lines[i].startsWith(ErrorPrefix); --i)
        ending.prepend(QString::fromUtf8(lines[i].mid(ErrorPrefix.size())));
    if (ending.size() > maxLines)
        ending = ending.mid(ending.size() - maxLines);
    return ending;
}
