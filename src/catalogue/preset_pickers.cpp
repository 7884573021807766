#include "catalogue/preset_pickers.h"

#include "catalogue/extensions.h"
#include "catalogue/presets.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace vexa::catalogue {

void TOptionPicker::Clear()
{
    items_.clear();
    index_ = -1;
}

void TOptionPicker::Fill(std::vector<std::string_view> items)
{
    items_ = std::move(items);
    index_ = -1;
}

bool TOptionPicker::Select(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= items_.size())
        RaiseFmt("Option position %d is outside a list of %zu entries", index, items_.size());
    index_ = index;
    const std::string_view shown = items_[static_cast<size_t>(index)];
    if (shown == text_)
        return false;
    text_ = shown;
    return true;
}

TPresetPickers::TPresetPickers(TPickerHost& host) : host_(host) {}

void TPresetPickers::SetCategoryIndex(int category)
{
    category_ = category >= 0 && category < kCategoryCount ? category : -1;
    RefillFormats();
}

void TPresetPickers::RefillFormats()
{
    formats_ = FormatsOf(category_);
    SetFormatIndex(0);
}

void TPresetPickers::SetFormatIndex(int format)
{
    format_ = format >= 0 && static_cast<size_t>(format) < formats_.size() ? format : -1;
    FormatChanged();
}

std::string_view TPresetPickers::CurrentTitle() const
{
    return format_ < 0 ? std::string_view() : formats_[static_cast<size_t>(format_)].Title;
}

void TPresetPickers::FormatChanged()
{
    RefillOptionPickers();
    extension_ = FormatExtension(CurrentTitle());
    if (!host_.HasSelectedRow())
        return;
    const int key = CurrentKey();
    // Without a preset there is nothing sound to give the job: leave it as it is.
    if (!FindPreset(key))
        return;
    // The preset's values with the pickers' entries over them, as a new job
    // of this format gets them: the job converts with what is shown.
    ApplyPreset();
    TakeOptionPickers();
    TSelectedJob job = host_.SelectedJob();
    job.Encoding = defaults_.Encoding;
    // The new extension may name a file already there or another job's
    // output: the name is made unique as a new job's is, unless it stays.
    const std::string folder = host_.OutputFolder();
    const std::string renamed = ChangeNameExtension(platform::ExtractFileName(job.OutputName), extension_);
    if (renamed != job.OutputName)
        job.OutputName = platform::ExtractFileName(
            UniqueOutputFileName(folder + "/" + renamed, folder, host_.OverwriteOutput(),
                                 [this](const std::string& path) { return host_.NameReserved(path); }));
    job.PresetKey = key;
    host_.SetSelectedJob(job);
    host_.FocusJobList();
}

void TPresetPickers::RefillOptionPickers()
{
    for (TOptionPicker& picker : pickers_) {
        picker.Clear();
        picker.SetEnabled(true);
    }
    const TFormatOptions* options = FindFormatOptions(CurrentKey());
    if (!options)
        return;
    for (TOptionKind kind : kFillOrder) {
        std::vector<std::string_view> items = PickerItems(*options, kind);
        if (items.empty())
            continue;
        TOptionPicker& picker = pickers_[kind];
        picker.Fill(std::move(items));
        const int position = DefaultPosition(*options, kind);
        if (position >= 0 && picker.Select(position))
            PickerChanged(kind);
    }
    if (options->AudioOnly)
        for (TOptionKind kind : {okFrameSize, okVideoBitrate, okAspect, okFrameRate})
            pickers_[kind].SetEnabled(false);
    // A picker whose text stayed the same wrote no position, yet its position
    // may have moved to another list: the job must name what is shown, or
    // showing it again would pick entries the job never had.
    if (host_.HasSelectedRow())
        WriteOptionPositions();
}

void TPresetPickers::SelectOption(TOptionKind kind, int index)
{
    if (pickers_[kind].Select(index))
        PickerChanged(kind);
}

void TPresetPickers::PickerChanged(TOptionKind kind)
{
    if (!host_.HasSelectedRow())
        return;
    const TOptionPicker& picker = pickers_[kind];
    // The entry may be refused; nothing is written until it is known.
    TSelectedJob job = host_.SelectedJob();
    ApplyOptionText(job.Encoding, kind, picker.Text());
    ApplyOptionText(defaults_.Encoding, kind, picker.Text());
    job.Options[kind] = picker.ItemIndex();
    host_.SetSelectedJob(job);
    host_.FocusJobList();
}

void TPresetPickers::WriteOptionPositions()
{
    for (const TOptionPicker& picker : pickers_)
        if (picker.ItemIndex() < 0)
            return;
    TSelectedJob job = host_.SelectedJob();
    job.Options = OptionPositions();
    host_.SetSelectedJob(job);
}

TOptionPositions TPresetPickers::OptionPositions() const
{
    TOptionPositions positions{};
    for (TOptionKind kind : kFillOrder)
        positions[kind] = pickers_[kind].ItemIndex();
    return positions;
}

std::string TPresetPickers::OptionIndexString() const
{
    return FormatOptionIndexString(OptionPositions());
}

void TPresetPickers::ResetDefaults()
{
    ResetJobDefaults(defaults_);
}

bool TPresetPickers::ApplyPreset()
{
    return LoadPreset(defaults_, CurrentKey(), host_.OutputFolder(), host_.OverwriteOutput(),
                      [this](const std::string& path) { return host_.NameReserved(path); });
}

void TPresetPickers::TakeOptionPickers()
{
    TEncoding updated = defaults_.Encoding;
    for (TOptionKind kind : kTakeOrder)
        ApplyOptionText(updated, kind, pickers_[kind].Text());
    defaults_.Encoding = std::move(updated);
}

void TPresetPickers::RestoreSelection(int key, TOptionPositions positions)
{
    const TFormatOptions* options = FindFormatOptions(key);
    if (!FindFormat(key) || !options)
        RaiseFmt("Unknown preset key %d", key);
    for (TOptionKind kind : kFillOrder) {
        if (positions[kind] < 0 || static_cast<size_t>(positions[kind]) >= PickerItems(*options, kind).size())
            RaiseFmt("Option position %d is outside list %s", positions[kind],
                     std::string(options->Lists[kind]).c_str());
    }

    SetCategoryIndex(KeyCategory(key));
    SetFormatIndex(KeyFormat(key));
    // Each position is written back even when its text did not change: the
    // format change above gave the job the preset's values, and only this
    // brings its own choices back.
    for (TOptionKind kind : kIndexStringOrder) {
        pickers_[kind].Select(positions[kind]);
        PickerChanged(kind);
    }
}

}  // namespace vexa::catalogue
