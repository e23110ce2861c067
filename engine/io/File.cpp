/*
 * Wraps a stdio handle as a stream and builds whole-file saving on top of it. FsOpenFile() and
 * FileReplacement get a descriptor resolved beneath a root and hand it to adopt(), which owns it
 * from then on. handle, mode and name are set together on success and reset together by close(). A
 * replacement must be committed before it is destroyed, or its new file is deleted.
 */
#include "io/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <limits>

#include "io/FileSystem.h"

File::~File() { close(); }

bool File::open(int32_t newMode, const std::string& realPath) {
    close();
    if (realPath.empty()) return false;
    const char* flags;
    switch (newMode) {
    case In: flags = "rb"; break;
    case Out: flags = "wb"; break;
    case Append: flags = "ab"; break;
    default: return false;
    }
    handle = std::fopen(realPath.c_str(), flags);
    if (!handle) return false;
    // C stdio on this platform opens directories for reading; a directory is
    // not a file, and every read of it would fail.
    struct stat info;
    if (fstat(fileno(handle), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(handle);
        handle = nullptr;
        return false;
    }
    mode = newMode;
    name = realPath;
    return true;
}

bool File::isOpen() { return handle != nullptr; }
bool File::isReadable() { return handle && mode == In; }
bool File::isWriteable() { return handle && (mode == Out || mode == Append); }

bool File::adopt(int descriptor, int32_t newMode, const std::string& newName) {
    close();
    // An unknown mode gives null flags, which skips fdopen and takes the same failure path, so the
    // descriptor is closed there too. "wb" does not truncate through fdopen; that is left to
    // whoever opened the descriptor.
    const char* flags = newMode == In ? "rb" : newMode == Out ? "wb" : newMode == Append ? "ab" : nullptr;
    handle = flags ? fdopen(descriptor, flags) : nullptr;
    if (!handle) {
        ::close(descriptor);
        return false;
    }
    mode = newMode;
    name = newName;
    return true;
}

// fflush has to come first: fsync only covers what has already left the stdio buffer for the
// kernel.
bool File::sync() { return handle && std::fflush(handle) == 0 && fsync(fileno(handle)) == 0; }

bool File::close() {
    if (!handle) return true;
    // An earlier buffer flush may have failed without the final one failing.
    const bool failedBefore = std::ferror(handle) != 0;
    // fclose runs first in the condition, so the handle is released even when an earlier error
    // already decides the result.
    const bool closed = std::fclose(handle) == 0 && !failedBefore;
    handle = nullptr;
    mode = -1;
    name.clear();
    return closed;
}

int32_t File::tell() {
    if (!handle) return -1;
    const long position = std::ftell(handle);
    // Positions beyond the 32-bit range cannot be reported truthfully.
    if (position < 0 || position > std::numeric_limits<int32_t>::max()) return -1;
    return static_cast<int32_t>(position);
}

bool File::seek(int32_t offset, int32_t origin) {
    if (!handle) return false;
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return false;
    }
    return std::fseek(handle, offset, whence) == 0;
}

int32_t File::read(void* data, int32_t count) {
    if (!isReadable() || count < 0) return -1;
    if (count == 0) return 0;
    // A short count can mean the end or an error; eof() tells them apart, as it is true only after
    // a read has run into the end.
    return static_cast<int32_t>(std::fread(data, 1, static_cast<size_t>(count), handle));
}

int32_t File::write(const void* data, int32_t count) {
    if (!isWriteable() || count < 0) return -1;
    if (count == 0) return 0;
    // A full count only means that stdio took the bytes. A device error may show up later, in
    // flush(), sync() or close().
    return static_cast<int32_t>(std::fwrite(data, 1, static_cast<size_t>(count), handle));
}

bool File::flush() { return handle && std::fflush(handle) == 0; }

bool File::eof() { return !handle || std::feof(handle) != 0; }

const std::string& File::getName() { return name; }

File* FsOpenFile(const std::string& scriptPath, int32_t mode) {
    std::string virtualPath, realPath;
    if (!FsResolve(scriptPath, virtualPath, realPath)) return nullptr;
    // FsResolve() above supplies the name to report; the file itself is reached through the root's
    // descriptor.
    const int descriptor = FsOpenDescriptor(scriptPath, mode);
    if (descriptor < 0) return nullptr;
    File* file = new File();
    if (!file->adopt(descriptor, mode, virtualPath)) {
        // adopt() has already closed the descriptor, so only the object's single reference is left
        // to release.
        file->drop();
        return nullptr;
    }
    return file;
}

FileReplacement::FileReplacement(const std::string& scriptPath) {
    std::string virtualPath, realPath;
    if (!FsResolve(scriptPath, virtualPath, realPath)) return;
    // The directory stays open for the object's lifetime, so creating, renaming and removing all
    // act on the same directory even if its path changes meanwhile.
    directory = FsOpenEntryParent(scriptPath, name);
    if (directory < 0) return;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For target save.dat, process 4321 and the first attempt this gives
        // .save.dat.4321-0.part. O_EXCL refuses a name already in use, and the loop then tries the
        // next number.
        partName = "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".part";
        const int descriptor = openat(directory, partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno == EEXIST) continue;
        if (descriptor < 0) break;
        Ref<File> file = Ref<File>::adopt(new File());
        if (file->adopt(descriptor, File::Out, virtualPath)) file_ = file;
        else unlinkat(directory, partName.c_str(), 0);
        break;
    }
    // After a failure partName may name an entry that belongs to someone else; clearing it keeps
    // the destructor from deleting that.
    if (!file_) partName.clear();
}

FileReplacement::~FileReplacement() {
    if (file_) file_->close();
    if (!partName.empty()) unlinkat(directory, partName.c_str(), 0);
    if (directory >= 0) ::close(directory);
}

bool FileReplacement::commit() {
    if (!file_) return false;
    // Both results are stored before testing, so the file is closed even when syncing failed. A
    // second commit() returns false, because sync() fails on a closed file.
    const bool synced = file_->sync();
    const bool closed = file_->close();
    if (!synced || !closed || renameat(directory, partName.c_str(), directory, name.c_str()) != 0) return false;
    // An empty partName tells the destructor that nothing is left to remove. After a failed rename
    // it stays set, and the new file is deleted.
    partName.clear();
    return true;
}
