// I/O contexts over functions of our own.
#include "media/custom_io.h"

#include "media/av_entries.h"

namespace vexa {

namespace {
constexpr int kIOBufferSize = 32768;
}

AVIOContext* NewCustomIO(void* opaque, bool write, TIORead read, TIOWrite writeFn, TIOSeek seek)
{
    // av_malloc, not new: the libraries may free or replace this buffer themselves, so it must
    // come from their allocator.
    auto* buffer = static_cast<unsigned char*>(AV.av_malloc(kIOBufferSize));
    if (!buffer)
        return nullptr;
    AVIOContext* pb = AV.avio_alloc_context(buffer, kIOBufferSize, write ? 1 : 0, opaque, read, writeFn, seek);
    // A context that failed owns nothing, so the buffer is freed here.
    if (!pb)
        AV.av_free(buffer);
    return pb;
}

void FreeCustomIO(AVIOContext* pb)
{
    AV.av_freep(&pb->buffer);
    AV.avio_context_free(&pb);
}

}  // namespace vexa
