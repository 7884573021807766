/*
 * Builds printf-style messages, raises them as vexa::Error, and recovers the text of the exception
 * being handled.
 */
#include "platform/error.h"

#include <cstdio>
#include <vector>

namespace vexa {

std::string FormatV(const char* fmt, va_list args)
{
    va_list copy;
    // vsnprintf consumes a va_list, so the first attempt uses a copy and args stays usable for the
    // second.
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return {};
    // n excludes the terminator: 511 characters fit the 512-byte buffer, while 512 need the heap
    // buffer of n + 1.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = FormatV(fmt, args);
    va_end(args);
    return s;
}

void Raise(const std::string& message)
{
    throw Error(message);
}

void RaiseFmt(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = FormatV(fmt, args);
    va_end(args);
    throw Error(s);
}

std::string CurrentExceptionText(const char* unknown)
{
    try {
        // Rethrows the current exception so the handlers can inspect it; this must run inside a
        // catch block.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return unknown;
    }
}

}  // namespace vexa
