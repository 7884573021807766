#pragma once
// How far a conversion is: the output time a progress report gives, from the
// clocks of the output streams. Pure, so that the report and its tests share it.
#include <cstdint>
#include <span>

namespace vexa {

struct TStreamClock {
    bool media = true;   // audio or video: these tell how far a conversion is
    double seconds = 0;  // reached so far; 0 or less: nothing yet
};

// Microseconds: the furthest clock of the audio and video streams (of the
// others when there are none), never before `previousUs`; -1 while nothing
// is known. The furthest, because a stream that stops early (a cover
// picture, a shorter track) must not hold the whole task back.
int64_t ReachedOutputTime(std::span<const TStreamClock> clocks, int64_t previousUs);

}  // namespace vexa
