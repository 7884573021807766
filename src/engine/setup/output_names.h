#pragma once
// Outputs that bear their name only once they are whole: the bytes go to a
// temporary file beside the output, which takes the output's name when the
// task finished (TOutputNaming).
#include <string>

namespace vexa {

// "<folder>/.<name>.<host>-<pid>-<n>.part": hidden, in the output's own
// folder (so that the rename stays on one file system), and distinct for
// every output of every process on every host writing to a shared folder.
std::string TemporaryOutputName(const std::string& fileName);

}  // namespace vexa
