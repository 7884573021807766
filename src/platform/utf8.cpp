/*
 * Checks UTF-8 one sequence at a time: Utf8SequenceAt sorts the lead byte into a length and
 * narrows the second byte's range to shut out overlong, surrogate and over-limit forms;
 * IsWellFormedUtf8 walks the text with it and stops at the first 0.
 */
#include "platform/utf8.h"

namespace vexa::platform {

size_t Utf8SequenceAt(std::string_view s, size_t i)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 would only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut by the end gives 0 without reading past it.
    if (i + len > s.size())
        return 0;
    if (at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (size_t k = 2; k < len; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    return len;
}

bool IsWellFormedUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const size_t len = Utf8SequenceAt(s, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

}  // namespace vexa::platform
