#pragma once
// File names and other texts are bytes; JSON and the people reading it want
// Unicode. What of a text is well-formed UTF-8.
#include <cstddef>
#include <string_view>

namespace vexa::platform {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the byte there
// starts none (stray continuation bytes, overlong forms, surrogates, values
// beyond U+10FFFF, cut sequences).
size_t Utf8SequenceAt(std::string_view s, size_t i);

bool IsWellFormedUtf8(std::string_view s);

}  // namespace vexa::platform
