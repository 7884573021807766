#pragma once
// Writing a whole file so that a reader, or the file after a crash, holds
// either the old contents or the new, never a part.
#include <string>

namespace vexa::platform {

// Writes the bytes to a new file beside the path, flushes it to the disk,
// renames it over the path and flushes the folder. Raises vexa::Error naming
// the path and the system's reason; the old file is then untouched.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

// The whole file; raises vexa::Error naming the path and the reason.
std::string ReadWholeFile(const std::string& path);

}  // namespace vexa::platform
