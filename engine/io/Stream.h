#pragma once

#include <cstdint>
#include <string>

#include "core/RefCounted.h"

// The engine's byte stream. Everything the engine reads or writes for a game
// (scripts, images, sounds, dumps, script data) goes through it.
// Operations report through their results only; nothing throws.
class IStream : public IRefCounted {
public:
    virtual bool isOpen() = 0;
    virtual bool isReadable() = 0;
    virtual bool isWriteable() = 0;
    virtual bool close() = 0;
    virtual int32_t tell() = 0;
    // origin: 0 from the start, 1 from the current position, 2 from the end.
    virtual bool seek(int32_t offset, int32_t origin) = 0;
    virtual int32_t read(void* data, int32_t count) = 0;
    virtual int32_t write(const void* data, int32_t count) = 0;
    virtual bool flush() = 0;
    virtual bool eof() = 0;
};

// Bytes from the start to the end, the position kept; -1 when the stream
// cannot tell its position or cannot seek to its end and back.
int32_t StreamLength(IStream& stream);

// A stream with a name: the virtual path of an open file.
class IFile : public IStream {
public:
    virtual const std::string& getName() = 0;
};
