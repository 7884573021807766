// Host streams: the memory stream and the custom I/O contexts over a stream.
#include "engine/setup/stream_io.h"

#include "media/custom_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace vexa {

namespace {

// The callbacks run inside the libraries' C code, which an exception must
// never unwind: whatever the host's stream throws is an I/O error there.
template <typename F>
auto Guarded(F call) -> decltype(call())
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return AVERROR(ENOMEM);
    } catch (...) {
        return AVERROR(EIO);
    }
}

int ReadPacket(void* opaque, uint8_t* buf, int size)
{
    return Guarded([&]() -> int {
        const int64_t n = static_cast<TStream*>(opaque)->Read(buf, size);
        if (n < 0)
            return AVERROR(EIO);
        return n == 0 ? AVERROR_EOF : static_cast<int>(std::min<int64_t>(n, size));
    });
}

int WritePacket(void* opaque, uint8_t* buf, int size)
{
    // A short write is a failed one: the bytes left out would be lost.
    return Guarded(
        [&]() -> int { return static_cast<TStream*>(opaque)->Write(buf, size) == size ? size : AVERROR(EIO); });
}

int64_t SeekStream(void* opaque, int64_t offset, int whence)
{
    return Guarded([&]() -> int64_t {
        auto* stream = static_cast<TStream*>(opaque);
        if (whence & AVSEEK_SIZE) {
            const int64_t size = stream->Size();
            return size < 0 ? AVERROR(ENOSYS) : size;
        }
        const int64_t r = stream->Seek(offset, whence & ~AVSEEK_FORCE);
        return r < 0 ? AVERROR(EIO) : r;
    });
}

}  // namespace

int64_t TStream::Size()
{
    const int64_t here = Seek(0, SEEK_CUR);
    if (here < 0)
        return -1;
    const int64_t end = Seek(0, SEEK_END);
    Seek(here, SEEK_SET);
    return end;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    const int64_t size = Size();
    if (count <= 0 || position_ >= size)
        return 0;
    const int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count < 0 || position_ > std::numeric_limits<int64_t>::max() - count)
        return -1;
    if (count == 0)
        return 0;
    const size_t end = static_cast<size_t>(position_ + count);
    if (end > bytes_.size())
        bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin)
{
    int64_t base = 0;
    switch (origin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = position_;
        break;
    case SEEK_END:
        base = Size();
        break;
    default:
        return -1;
    }
    // Past the end is allowed (a write there fills the gap with zeros),
    // before the start is not.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset))
        return -1;
    position_ = base + offset;
    return position_;
}

void StreamIODeleter::operator()(AVIOContext* pb) const
{
    FreeCustomIO(pb);
}

StreamIOPtr OpenStreamIO(TStream& stream, bool write)
{
    return StreamIOPtr(
        NewCustomIO(&stream, write, write ? nullptr : &ReadPacket, write ? &WritePacket : nullptr, &SeekStream));
}

int FlushStreamIO(AVIOContext* pb)
{
    AV.avio_flush(pb);
    return pb->error < 0 ? pb->error : 0;
}

}  // namespace vexa
