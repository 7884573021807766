#pragma once
// "--version" and "--help" of the desktop program, answered before any
// window or display is needed.
#include <cstdio>

namespace vexa::app {

// Prints the version or the usage to out when the arguments (up to a "--")
// ask for one; returns the exit status then, else -1.
int AnswerInfoRequest(int argc, char* argv[], std::FILE* out);

}  // namespace vexa::app
