// Option texts of the engine component: name=value lines, the records
// built from them, and lines that override a record's own fields.
#include "engine/component/engine.h"

#include "engine/component/output_fields.h"
#include "engine/options/option_values.h"
#include "platform/error.h"

#include <exception>
#include <optional>

namespace vexa {

namespace {

// Trims the text and reads it strictly as a 64-bit integer; any exception the reading throws
// becomes an empty result, which the callers turn into kNoTimestamp.
std::optional<int64_t> ReadInt64(const std::string& value)
{
    try {
        return StrToInt64Strict(TrimText(value));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string StreamFileName(const TStream* stream, const std::string& privateData)
{
    // The stream's address as a decimal number, then the private data, as in
    // "stream:<address>:abc", gives each stream that is alive a name of its own for the task to
    // open.
    return Format("stream:%lld:%s", static_cast<long long>(reinterpret_cast<intptr_t>(stream)), privateData.c_str());
}

TInputOptions InputOptionsFromText(const std::string& text)
{
    TInputOptions options;
    for (const auto& [name, value] : ParseExtOptions(text)) {
        // Only timestart is taken out, matched in any letter case; every other line goes back into
        // ExtOptions as name=value with its name as written, one line each.
        if (LowerCase(name) == "timestart")
            options.TimeStart = ReadInt64(value).value_or(kNoTimestamp);
        else
            options.ExtOptions += name + "=" + value + "\n";
    }
    return options;
}

// Splits the trimmed text into name/value pairs: "\r\n", a lone "\r" and the literal <CRLF> each
// end a line, and empty lines are dropped. A line splits at its first '=', and a line without one
// gets an empty value; names and values are not trimmed. For example "a=1<CRLF>b=x=y" gives (a, 1)
// and (b, x=y).
std::vector<std::pair<std::string, std::string>> ParseExtOptions(const std::string& text)
{
    std::string t = TrimText(text);
    std::string normal;
    normal.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r') {
            normal += '\n';
            if (i + 1 < t.size() && t[i + 1] == '\n')
                ++i;
        } else if (t.compare(i, 6, "<CRLF>") == 0) {
            normal += '\n';
            i += 5;
        } else {
            normal += t[i];
        }
    }
    std::vector<std::pair<std::string, std::string>> lines;
    size_t start = 0;
    // The loop also runs with start equal to the size, so a last line without a newline is read;
    // after a trailing newline that pass finds only an empty line.
    while (start <= normal.size()) {
        size_t end = normal.find('\n', start);
        if (end == std::string::npos)
            end = normal.size();
        const std::string line = normal.substr(start, end - start);
        if (!line.empty()) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                lines.emplace_back(line, "");
            else
                lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        start = end + 1;
    }
    return lines;
}

TOutputOptions OutputOptionsFromText(const std::string& text)
{
    TOutputOptions options;
    for (const auto& [rawName, value] : ParseExtOptions(text)) {
        const std::string name = LowerCase(rawName);
        // Any value, even an empty one, sets the flag.
        if (name == "hook" || name == "customhook")
            options.CustomHook = true;
        else if (name == "join")
            options.Join = true;
        else if (name == "timestart")
            options.TimeStart = ReadInt64(value).value_or(kNoTimestamp);
        else if (name == "timelength")
            options.TimeLength = ReadInt64(value).value_or(kNoTimestamp);
        else
            options.ExtOptions += rawName + "=" + value + "\n";
    }
    return options;
}

void OverrideOutputOptions(TOutputOptions& o, const std::string& lines)
{
    // Each line unsets the field it names, and the lines join ExtOptions as written, so their
    // values go to the task as options; a line that no field answers to is still appended.
    for (const auto& [name, value] : ParseExtOptions(lines))
        YieldOutputField(o, LowerCase(name), value);
    o.ExtOptions += lines;
    // ExtOptions keeps ending in a newline, so lines added later start on their own line.
    if (!o.ExtOptions.empty() && o.ExtOptions.back() != '\n')
        o.ExtOptions += '\n';
}

}  // namespace vexa
