#pragma once
// Host streams in place of files: the interface a host implements, a stream
// held in memory, and the libraries' custom I/O over a stream.
#include "media/av_entries.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vexa {

// A byte stream of the host. A task reads an input from it or writes an
// output into it, on the task's own thread while it converts; the host
// keeps the stream alive and leaves it alone until the task is freed.
class TStream {
public:
    virtual ~TStream() = default;
    // Up to `count` bytes into `buffer`: how many were read, 0 at the end,
    // negative on failure.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // All `count` bytes of `buffer`: `count`, or negative on failure.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves `offset` bytes from SEEK_SET, SEEK_CUR or SEEK_END: the new
    // position, or negative when the stream cannot go there.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    // Bytes in the stream, negative when unknown. Asks Seek and goes back.
    virtual int64_t Size();
};

// A stream in memory: reads the bytes it was given, keeps what is written
// (a write past the end grows it, a write inside overwrites).
class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
};

struct StreamIODeleter {
    void operator()(AVIOContext* pb) const;
};
// The custom I/O of one input or output; the stream itself stays the host's.
using StreamIOPtr = std::unique_ptr<AVIOContext, StreamIODeleter>;

// An I/O context reading from `stream`, or writing to it; null when out of
// memory.
StreamIOPtr OpenStreamIO(TStream& stream, bool write);
// Hands what is buffered to the stream: 0, or the library error code of
// the first write that failed.
int FlushStreamIO(AVIOContext* pb);

}  // namespace vexa
