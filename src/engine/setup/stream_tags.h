#pragma once
// The tags an output's streams carry: what the input said of its content,
// and nothing a library would make up.
#include "media/av_ptr.h"

#include <string_view>

namespace vexa {

// Whether an input stream's tag goes on to the output stream made from it.
// What it says of the content (language, title, ...) does; what tells how the
// input was written (its encoder, a muxer's counts of frames and bytes) would
// be false of a new encoding, and the counts of any output.
bool KeepsInputStreamTag(std::string_view key, bool streamCopy);

// Adds the input stream's tags that KeepsInputStreamTag lets through, leaving
// those the output stream has already (a language the user gave).
void CopyInputStreamTags(AVStream* out, const AVStream* in, bool streamCopy);

// Muxers that name every track themselves ("VideoHandler", "SoundHandler")
// are told to leave the names empty when no stream has one of its own, unless
// `userChose` (the option was given).
void LeaveTrackNamesEmpty(AVFormatContext* oc, bool userChose);

}  // namespace vexa
