#pragma once
// The fields of an output record that options of the vocabulary reach, in
// the order a record is applied: one table tells how a record gives each
// option to its task and how a line of that option's name leaves the field,
// so that the line's value holds.
#include "engine/records.h"

#include <string>

namespace vexa {

class TCustomFFmpeg;

// The record's option fields as option calls on the task, in table order,
// and its recording time stamp; the metadata texts of Info are not among them.
void ApplyOutputFields(TCustomFFmpeg& task, const TOutputOptions& options);

// A name=value line that is to decide over the record: the field its option
// reaches takes the line's value, or is unset where the option goes in as
// the line gives it. False for a name no field answers to.
bool YieldOutputField(TOutputOptions& options, const std::string& name, const std::string& value);

// The codec defaults of an output (names "acodec" ... "vf"), which the
// component applies before and after the other options.
struct TCodecField {
    const char* name;
    std::string TOutputOptions::*member;
};
inline constexpr TCodecField kCodecFields[] = {
    {"acodec", &TOutputOptions::AudioCodec},    {"vcodec", &TOutputOptions::VideoCodec},
    {"scodec", &TOutputOptions::SubtitleCodec}, {"apre", &TOutputOptions::AudioPreset},
    {"vpre", &TOutputOptions::VideoPreset},     {"spre", &TOutputOptions::SubtitlePreset},
    {"s", &TOutputOptions::FrameSize},          {"vf", &TOutputOptions::VideoFilters},
};
// "vfilters" is another name of "vf"; the name as the codec fields know it.
std::string CodecFieldName(const std::string& name);

}  // namespace vexa
