#pragma once
// What a stream tells beyond its codec parameters: how its pictures are to
// be shown, whether it is only a cover picture, and which stream of a kind
// a file offers first. The probe and the engine ask the same questions
// here, so the stream the probe names is the one a conversion takes.
#include "media/av_entries.h"

namespace vexa {

// Degrees the stored pictures are turned clockwise to be shown upright: 0,
// 90, 180 or 270 (other angles to the nearest of these). From the display
// matrix of the stream, else from its "rotate" tag.
int StreamRotation(const AVStream* st);

// Gives an output stream a display matrix that turns its pictures clockwise
// by `clockwise` degrees when shown; false when out of memory.
bool SetStreamRotation(AVStream* st, int clockwise);

// A picture attached to the file (cover art), not a video of its length.
bool IsAttachedPicture(const AVStream* st);

// The stream of the kind the library ranks first in the file (default
// disposition, frames seen while probing, bit rate), never a cover picture
// for video; -1 when the file has none.
int BestStreamIndex(const AVFormatContext* ic, AVMediaType type);

}  // namespace vexa
