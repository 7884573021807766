#pragma once
// I/O contexts over read, write and seek functions of our own, with the
// buffer they fill: made and freed together.
#include <cstdint>

struct AVIOContext;

namespace vexa {

using TIORead = int (*)(void* opaque, uint8_t* buf, int size);
using TIOWrite = int (*)(void* opaque, uint8_t* buf, int size);
using TIOSeek = int64_t (*)(void* opaque, int64_t offset, int whence);

// A context for reading (write false) or writing over `opaque`; a null seek
// function tells the libraries the source cannot seek. Null when memory ran
// out.
AVIOContext* NewCustomIO(void* opaque, bool write, TIORead read, TIOWrite writeFn, TIOSeek seek);
// Frees the context and the buffer it holds (the libraries may have put
// another one in place of the first).
void FreeCustomIO(AVIOContext* pb);

}  // namespace vexa
