#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "io/Stream.h"

// A file of the game's file system on C standard I/O. Its name is the
// virtual path it was opened with (empty while closed).
class File : public RefImpl<IFile> {
public:
    // Open modes, also the script constants File.IN, File.OUT, File.APPEND.
    enum Mode : int32_t { In = 0, Out = 1, Append = 2 };

    File() = default;
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes first, then opens the real path: mode 0 reads, 1 creates or
    // truncates, 2 creates or appends. On failure the File stays closed.
    bool open(int32_t mode, const std::string& realPath);

    bool isOpen() override;
    bool isReadable() override;
    bool isWriteable() override;
    // True when there was nothing to close or the close succeeded; the handle
    // is gone either way.
    bool close() override;
    int32_t tell() override;
    bool seek(int32_t offset, int32_t origin) override;
    int32_t read(void* data, int32_t count) override;
    int32_t write(const void* data, int32_t count) override;
    bool flush() override;
    bool eof() override;
    const std::string& getName() override;

private:
    friend File* FsOpenFile(const std::string& scriptPath, int32_t mode);
    friend class FileReplacement;

    // Takes over an open descriptor for the mode (closed on failure).
    bool adopt(int descriptor, int32_t newMode, const std::string& newName);
    // Flushes and syncs to the device; false on any failure.
    bool sync();

    FILE* handle = nullptr;
    int32_t mode = -1;  // -1 exactly while closed
    std::string name;
};

// Resolves the script path and opens it. Returns the File with its one
// reference passing to the caller, or null when the path is refused or the
// file cannot be opened. Never raises, never logs.
File* FsOpenFile(const std::string& scriptPath, int32_t mode);

// A whole-file save that never leaves a half-written file: the bytes go to a
// new file beside the target, which takes the target's name only when
// commit() has written, synced and closed all of it. Until then, and when
// anything fails, the target stays as it was and the new file is removed.
class FileReplacement {
public:
    // file() is null when the path is refused or nothing can be created there.
    explicit FileReplacement(const std::string& scriptPath);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    File* file() const { return file_.get(); }
    bool commit();

private:
    int directory = -1;
    std::string name, partName;
    Ref<File> file_;
};
