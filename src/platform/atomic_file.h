#pragma once
// Writing a whole file so that a reader, or the file after a crash, holds
// either the old contents or the new, never a part.
#include <string>

namespace vexa::platform {

// Writes the bytes to a new file beside the path, flushes it to the disk,
// renames it over the path and flushes the folder. Raises vexa::Error naming
// the path and the system's reason; the old file is then untouched.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

// Gives the file at temp, written whole, the name path: its bytes reach the
// disk first, and it must hold some. With replace false a file that took the
// name meanwhile stays. Empty on success, else the reason; temp is then left
// to the caller.
std::string PlaceWholeFile(const std::string& temp, const std::string& path, bool replace);

// The whole file; raises vexa::Error naming the path and the reason.
std::string ReadWholeFile(const std::string& path);

}  // namespace vexa::platform
