#pragma once
// Byte streams: a position and a size; reads and writes at the position.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Returns the bytes actually read (0 at the end).
    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    // Returns the bytes written; raises EStreamError when the medium fails.
    virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(std::int64_t size) = 0;

    // Built on Seek, so a stream that overrides Seek sees them follow.
    std::int64_t Position();
    void SetPosition(std::int64_t position);
    std::int64_t Size();

    void WriteBuffer(const void* buffer, std::int32_t count);   // all or EStreamError
    void WriteString(const std::string& bytes);
};

// One contiguous, growable block. Emptying releases the storage.
class TMemoryStream : public TStream {
public:
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t size) override;   // keeps the leading bytes

    void Clear();   // storage released, size and position 0
    char* Memory() { return data_.get(); }
    const char* Memory() const { return data_.get(); }
    std::int64_t StoredSize() const { return size_; }

protected:
    // Room for `count` bytes after the stored ones, for a producer that writes
    // there directly (a receive, say); they are not content yet.
    char* SpareTail(std::int32_t count);
    // The first `count` bytes of the spare tail become content, as if written
    // at the end: size grows by `count`, the position goes to the end.
    void KeepTail(std::int32_t count);

private:
    void Reserve(std::int64_t capacity);

    std::unique_ptr<char[]> data_;   // capacity_ bytes, only size_ of them content
    std::int64_t capacity_ = 0;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
};

// How a file is opened and what others may do meanwhile. Sharing is enforced
// between cooperating processes by advisory locks.
enum class TFileMode {
    CreateExclusive,   // create or truncate, write, nobody else may open it
    ReadShareAll,      // read; others may read and write
    ReadDenyWrite,     // read; others may read but not write
};

// Raises EFCreateError / EFOpenError naming the file and the system's reason.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& path, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t size) override;
    TFileHandle Handle() const { return handle_; }
    // Up to `count` bytes from `offset` (fewer at the end); the position stays.
    std::int32_t ReadAt(void* buffer, std::int32_t count, std::int64_t offset) const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    TFileHandle handle_;
};
