#pragma once

// A small tmpfs mounted on a temporary folder for one test, to fill up and
// see how saving behaves on a full file system. Mounting needs root.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

class SmallTmpfs {
public:
    // Null when mounted, else why not (for QSKIP).
    const char* mount() {
        if (geteuid() != 0) return "mounting a tmpfs needs root";
        point_ = QFile::encodeName(folder_.path());
        if (::mount("tmpfs", point_.constData(), "tmpfs", 0, "size=64k") != 0) {
            point_.clear();
            return "cannot mount a tmpfs here";
        }
        return nullptr;
    }
    ~SmallTmpfs() {
        if (!point_.isEmpty()) umount2(point_.constData(), MNT_DETACH);
    }

    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

    // Writes a filler file until nothing more fits; false when it cannot start.
    bool fill() const {
        QFile filler(filePath("filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        return true;
    }

private:
    QTemporaryDir folder_;
    QByteArray point_;
};
