/*
 * Answers the option-picker queries from the tables and turns shown picker entries into encoding
 * values. The per-format option rows of two tables are joined once into one list with a key map,
 * while option lists are found by a linear search on their label. PickerItems gives a picker's
 * entries and DefaultPosition finds the default among them. FormatOptionIndexString packs six
 * positions into twelve digits. The FromText parsers each read one entry and raise vexa::Error for
 * text they refuse.
 */
#include "catalogue/option_lists.h"

#include "catalogue/tables.h"
#include "platform/error.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace vexa::catalogue {

namespace {

struct TOptionIndex {
    std::vector<TFormatOptions> all;
    std::unordered_map<int, size_t> byKey;
};

TOptionIndex BuildOptionIndex()
{
    TOptionIndex index;
    for (const auto rows : {tables::FormatOptionRowsA(), tables::FormatOptionRowsB()})
        index.all.insert(index.all.end(), rows.begin(), rows.end());
    // The map stores positions into all; emplace keeps the first row of a repeated key.
    for (size_t i = 0; i < index.all.size(); ++i)
        index.byKey.emplace(index.all[i].Key, i);
    return index;
}

const TOptionIndex& OptionIndex()
{
    // Built once on the first call and kept for the program's life, so the returned pointers and
    // spans stay valid.
    static const TOptionIndex index = BuildOptionIndex();
    return index;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text)
{
    // Empty text counts as not all digits, so every caller refuses an empty number.
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

std::string_view Trim(std::string_view text)
{
    // Every byte up to and including the space counts as blank, tabs and line breaks too; UTF-8
    // bytes above 127 never do.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

[[noreturn]] void RaiseBitrate(const char* what, std::string_view text)
{
    RaiseFmt("Invalid %s \"%s\"", what, std::string(text).c_str());
}

// The number in front of "kbps", blanks removed.
std::string_view KbpsNumber(std::string_view text, const char* what)
{
    // Only text before the first "kbps" counts, and anything after it is ignored: " 128 kbps"
    // gives "128".
    const size_t pos = text.find("kbps");
    if (pos == std::string_view::npos)
        RaiseBitrate(what, text);
    return Trim(text.substr(0, pos));
}

void CheckPosition(int position)
{
    // Each position gets two decimal digits, so a -1 from DefaultPosition is refused here too.
    if (position < 0 || position > 99)
        RaiseFmt("Option position %d does not fit in two digits", position);
}

}  // namespace

const TOptionList* FindOptionList(std::string_view label)
{
    for (const TOptionList& list : tables::OptionListRows())
        if (list.Label == label)
            return &list;
    return nullptr;
}

std::span<const TOptionList> AllOptionLists()
{
    return tables::OptionListRows();
}

const TFormatOptions* FindFormatOptions(int key)
{
    const TOptionIndex& index = OptionIndex();
    const auto it = index.byKey.find(key);
    return it == index.byKey.end() ? nullptr : &index.all[it->second];
}

std::span<const TFormatOptions> AllFormatOptions()
{
    return OptionIndex().all;
}

std::vector<std::string_view> PickerItems(const TFormatOptions& options, TOptionKind kind)
{
    const TOptionList* list = FindOptionList(options.Lists[kind]);
    if (!list)
        return {};
    std::vector<std::string_view> items;
    items.reserve(list->Items.size() + 1);
    // For a disc format, kDiscStandard goes first and every list entry moves down one position.
    if (options.DiscTarget)
        items.push_back(kDiscStandard);
    items.insert(items.end(), list->Items.begin(), list->Items.end());
    return items;
}

int DefaultPosition(const TFormatOptions& options, TOptionKind kind)
{
    const std::vector<std::string_view> items = PickerItems(options, kind);
    // The default is matched by exact text among the full entries, so a disc format's position
    // counts kDiscStandard.
    const auto it = std::find(items.begin(), items.end(), options.Defaults[kind]);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

std::string FormatOptionIndexString(const TOptionPositions& positions)
{
    std::string text;
    // Positions are indexed by kind but written in kIndexStringOrder: size 3, video 12, frame rate
    // 0, audio 5, sample 1 and aspect 2 give "031205020001".
    for (TOptionKind kind : kIndexStringOrder) {
        const int p = positions[kind];
        CheckPosition(p);
        text += static_cast<char>('0' + p / 10);
        text += static_cast<char>('0' + p % 10);
    }
    return text;
}

std::string FrameSizeFromText(std::string_view text)
{
    // Keep, no video and disc standard give empty; any other text, such as "1280*720", passes on
    // unchecked.
    if (text == kKeepSize || text == kNoVideoSize || text == kDiscStandard)
        return {};
    return std::string(text);
}

std::string FrameRateFromText(std::string_view text)
{
    if (text == kKeepRate || text == kNoVideo || text == kDiscStandard)
        return {};
    return std::string(text);
}

int VideoBitrateFromText(std::string_view text)
{
    if (text == kNoVideo || text == kDiscStandard)
        return -1000;
    const std::string_view number = KbpsNumber(text, "video bit rate");
    // At most ten digits keep stoll in range before the INT_MAX check: "2147483 kbps" gives
    // 2147483000, while "2147484 kbps" raises.
    if (!AllDigits(number) || number.size() > 10)
        RaiseBitrate("video bit rate", text);
    const long long value = std::stoll(std::string(number)) * 1000;
    if (value > INT_MAX)
        RaiseBitrate("video bit rate", text);
    return static_cast<int>(value);
}

int AudioBitrateFromText(std::string_view text)
{
    if (text == kDiscStandard)
        return -1000;
    const std::string_view number = KbpsNumber(text, "audio bit rate");
    const size_t dot = number.find('.');
    const std::string_view whole = number.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
    // Either side of the point may be empty but not both: ".5" and "5." pass, "." raises.
    const bool wellFormed = (whole.empty() || AllDigits(whole)) && (fraction.empty() || AllDigits(fraction)) &&
                            (!whole.empty() || !fraction.empty()) && whole.size() <= 10;
    if (!wellFormed)
        RaiseBitrate("audio bit rate", text);
    // Exact decimal arithmetic: kbit/s to bit/s moves the point three places,
    // and anything left behind it would not be a whole number of bit/s.
    long long value = whole.empty() ? 0 : std::stoll(std::string(whole)) * 1000;
    // For "4.75": 4 * 1000 = 4000, then 7 * 100 and 5 * 10 give 4750; a fourth or later digit must
    // be 0, so "4.7500" passes and "4.7501" raises.
    long long scale = 100;
    for (size_t i = 0; i < fraction.size(); ++i) {
        const int digit = fraction[i] - '0';
        if (i < 3) {
            value += digit * scale;
            scale /= 10;
        } else if (digit != 0) {
            RaiseBitrate("audio bit rate", text);
        }
    }
    if (value > INT_MAX)
        RaiseBitrate("audio bit rate", text);
    return static_cast<int>(value);
}

int SampleRateFromText(std::string_view text)
{
    if (text == kDiscStandard)
        return -1;
    // Nine digits at most keep stoi within int; no blanks are trimmed here.
    if (!AllDigits(text) || text.size() > 9)
        RaiseFmt("Invalid sample rate \"%s\"", std::string(text).c_str());
    return std::stoi(std::string(text));
}

std::string AspectFromText(std::string_view text)
{
    if (text == kKeepAspect || text == kNoVideo || text == kDiscStandard)
        return {};
    if (text == kAspect4x3)
        return "4:3";
    if (text == kAspect16x9)
        return "16:9";
    if (text == kAspect37x20)
        return "37:20";
    if (text == kAspect47x20)
        return "47:20";
    RaiseFmt("Invalid aspect \"%s\"", std::string(text).c_str());
}

}  // namespace vexa::catalogue
