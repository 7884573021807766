#pragma once
// A manual page in the man(7) macros, made from the declared command line so
// that the page and --help never disagree.
#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

namespace vexa::cli {

struct TManualFacts {
    std::string Date;     // of the release, YYYY-MM-DD
    std::string Version;  // "0.1.0"
    std::string Summary;  // the NAME line's text after the dash
};

// Sections NAME, SYNOPSIS, DESCRIPTION, OPTIONS (the top's), COMMANDS (each
// command's description, options, file arguments and notes), NOTES (the top's
// footer) and SEE ALSO vexa(1).
std::string ManualPage(const CLI::App& app, const TManualFacts& facts);

// Text that groff prints as it reads: backslashes escaped, "-" a minus sign,
// a dot or quote at a line's start kept as text.
std::string RoffText(std::string_view text);

}  // namespace vexa::cli
