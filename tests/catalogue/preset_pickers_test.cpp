// The picker model: which effects choosing a category, a format or an option
// has on the job defaults and the selected job, and in which order.
#include "catalogue/preset_pickers.h"
#include "catalogue/presets.h"
#include "platform/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

using namespace vexa::catalogue;

namespace {

// The names of what differs between two states of the selected job.
std::vector<std::string> Changed(const TSelectedJob& a, const TSelectedJob& b)
{
    // Names come out in a fixed field order, so the expected write lists in other tests must use
    // this same order.
    std::vector<std::string> names;
    auto check = [&names](bool same, const char* name) {
        if (!same)
            names.push_back(name);
    };
    check(a.Options == b.Options, "Options");
    const TEncoding& x = a.Encoding;
    const TEncoding& y = b.Encoding;
    check(x.VideoCodec == y.VideoCodec, "VideoCodec");
    check(x.AudioCodec == y.AudioCodec, "AudioCodec");
    check(x.AudioChannels == y.AudioChannels, "AudioChannels");
    check(x.VideoTag == y.VideoTag, "VideoTag");
    check(x.FileExt == y.FileExt, "FileExt");
    check(x.FrameSize == y.FrameSize, "FrameSize");
    check(x.VideoBitrate == y.VideoBitrate, "VideoBitrate");
    check(x.FrameRate == y.FrameRate, "FrameRate");
    check(x.AudioBitrate == y.AudioBitrate, "AudioBitrate");
    check(x.SampleRate == y.SampleRate, "SampleRate");
    check(x.Aspect == y.Aspect, "Aspect");
    check(x.DisableVideo == y.DisableVideo, "DisableVideo");
    check(x.Target == y.Target, "Target");
    check(x.Norm == y.Norm, "Norm");
    check(a.OutputName == b.OutputName, "OutputName");
    check(a.PresetKey == b.PresetKey, "PresetKey");
    return names;
}

// Stands in for the window. It records each write that changes the selected job as the list of
// changed field names and counts focus requests. SelectedJob and SetSelectedJob expect a selected
// row, so any touch of the job without one fails the test.
class FakeWindow : public TPickerHost {
public:
    bool HasSelectedRow() const override { return selected; }
    TSelectedJob SelectedJob() const override
    {
        EXPECT_TRUE(selected);
        return job;
    }
    // Each write that changes something, by what it changes.
    void SetSelectedJob(const TSelectedJob& changed) override
    {
        EXPECT_TRUE(selected);
        // A write equal to the current job is not recorded, so the write lists show only effective
        // writes.
        if (!(changed == job))
            writes.push_back(Changed(job, changed));
        job = changed;
    }
    std::string OutputFolder() const override { return "/nonexistent/out"; }
    bool OverwriteOutput() const override { return false; }
    void FocusJobList() override { ++focus; }

    bool selected = false;
    TSelectedJob job;
    std::vector<std::vector<std::string>> writes;
    int focus = 0;
};

// Texts and Enabled report the six pickers in kFillOrder, the order the expected vectors use.
std::vector<std::string> Texts(const TPresetPickers& pickers)
{
    std::vector<std::string> texts;
    for (TOptionKind kind : kFillOrder)
        texts.push_back(pickers.Picker(kind).Text());
    return texts;
}

std::vector<bool> Enabled(const TPresetPickers& pickers)
{
    std::vector<bool> enabled;
    for (TOptionKind kind : kFillOrder)
        enabled.push_back(pickers.Picker(kind).Enabled());
    return enabled;
}

// A window that started up and holds one job row for key 100, as adding
// "/d/v/clip.mkv" leaves it.
class Pickers : public ::testing::Test {
protected:
    // Mirrors a window after start-up: RefillFormats shows category 0, format 0 (key 100), and the
    // row holds that key, clip.avi and the pickers' positions. The row is not selected until
    // SelectRow.
    void SetUp() override
    {
        pickers.RefillFormats();
        pickers.Defaults().Video_AddFileName = "/d/v/clip.mkv";
        window.job.OutputName = "clip.avi";
        window.job.PresetKey = 100;
        window.job.Options = pickers.OptionPositions();
    }
    // Clears writes and focus count so a test sees only what happens after selection.
    void SelectRow()
    {
        window.selected = true;
        window.writes.clear();
        window.focus = 0;
    }

    FakeWindow window;
    // Declared after window, so window is built first and already exists when the pickers take a
    // reference to it.
    TPresetPickers pickers{window};
};

}  // namespace

// Start-up fills the pickers but writes nothing. OptionIndexString gives two digits per picker in
// fill order; at 491, position 12 of the frame size picker shows up as the leading "12".
TEST_F(Pickers, StartUpShowsTheFirstFormatWithItsDefaults)
{
    EXPECT_EQ(pickers.CategoryIndex(), 0);
    EXPECT_EQ(pickers.FormatItems().size(), 15u);
    EXPECT_EQ(pickers.FormatIndex(), 0);
    EXPECT_EQ(pickers.CurrentKey(), 100);
    EXPECT_EQ(pickers.OutputExtension(), ".avi");
    EXPECT_EQ(Texts(pickers),
              (std::vector<std::string>{"保持原分辨率", "816 kbps", "25.00", "128 kbps", "44100", "保持原视频模式"}));
    EXPECT_EQ(pickers.OptionIndexString(), "000310000904");
    EXPECT_TRUE(window.writes.empty());
}

// Without a selected row a category change only refills the pickers: defaults, writes and focus
// stay untouched. An option choice also leaves the defaults as they were.
TEST_F(Pickers, WithoutASelectedRowAFormatChangeOnlyRefillsThePickers)
{
    const TJobDefaults before = pickers.Defaults();
    pickers.SetCategoryIndex(1);
    EXPECT_EQ(pickers.FormatItems().size(), 13u);
    EXPECT_EQ(pickers.CurrentTitle(), "MP3 - MPEG Layer-3音频格式(*.mp3)");
    EXPECT_EQ(pickers.OutputExtension(), ".mp3");
    EXPECT_EQ(pickers.Defaults(), before);
    EXPECT_TRUE(window.writes.empty());
    EXPECT_EQ(window.focus, 0);

    // A choice in a picker waits for the next added file.
    pickers.SelectOption(okAudioBitrate, 0);
    EXPECT_EQ(pickers.Defaults(), before);
    EXPECT_TRUE(window.writes.empty());
}

// An audio-only format disables the size, video rate, frame rate and aspect pickers and gives them
// placeholder texts. Returning to a video format enables all six again.
TEST_F(Pickers, AudioOnlyFormatDisablesTheVideoPickersUntilAVideoFormat)
{
    pickers.SetCategoryIndex(1);
    EXPECT_EQ(Texts(pickers),
              (std::vector<std::string>{"该格式无视频", "无视频", "无视频", "128 kbps", "44100", "无视频"}));
    EXPECT_EQ(Enabled(pickers), (std::vector<bool>{false, false, false, true, true, false}));
    pickers.SetCategoryIndex(0);
    EXPECT_EQ(Enabled(pickers), std::vector<bool>(6, true));
}

// The labels are indexed by kind, so their order follows the kind values, not the fill order.
TEST_F(Pickers, ThreeGpFormatOffersItsOwnLists)
{
    pickers.SetFormatIndex(9);  // "3GP - 视频格式(*.3gp)"
    const std::array<const char*, kOptionKindCount> labels = {"R2", "B4", "F2", "A2", "S2", "M2"};
    for (TOptionKind kind : kFillOrder)
        EXPECT_EQ(pickers.Picker(kind).Items(), FindOptionList(labels[kind])->Items) << labels[kind];
    EXPECT_EQ(Texts(pickers),
              (std::vector<std::string>{"176*144", "128 kbps", "12", "12 kbps", "8000", "保持原视频模式"}));
}

// For each disc-target entry every picker shows kDiscStandard first, with the format's own list
// after it, hence the size is list+1. Taking the pickers then leaves all picker-driven values
// unset: kRateNone for both rates, -1 for the sample rate, empty strings for the rest.
TEST_F(Pickers, DiscFormatsStartOnTheDiscsOwnValuesWithTheirListsBehind)
{
    // Every format with a disc target: the DVD, SVCD and VCD entries of
    // several categories and all of VCD视频.
    int discs = 0;
    for (const TPresetEntry& preset : AllPresets()) {
        if (preset.Kind != pkDiscTarget)
            continue;
        ++discs;
        SCOPED_TRACE(preset.Key);
        pickers.SetCategoryIndex(KeyCategory(preset.Key));
        pickers.SetFormatIndex(KeyFormat(preset.Key));
        EXPECT_EQ(Texts(pickers), std::vector<std::string>(6, std::string(kDiscStandard)));
        const TFormatOptions& options = *FindFormatOptions(preset.Key);
        for (TOptionKind kind : kFillOrder) {
            const auto& items = pickers.Picker(kind).Items();
            const auto& list = FindOptionList(options.Lists[kind])->Items;
            ASSERT_EQ(items.size(), list.size() + 1);
            EXPECT_TRUE(std::equal(list.begin(), list.end(), items.begin() + 1));
        }
        pickers.TakeOptionPickers();
        const TEncoding& e = pickers.Defaults().Encoding;
        EXPECT_EQ(e.FrameSize, "");
        EXPECT_EQ(e.FrameRate, "");
        EXPECT_EQ(e.VideoBitrate, kRateNone);
        EXPECT_EQ(e.AudioBitrate, kRateNone);
        EXPECT_EQ(e.SampleRate, -1);
        EXPECT_EQ(e.Aspect, "");
    }
    EXPECT_EQ(discs, 22);

    // A choice over the disc's value is taken like any other, and a job
    // keeps its position among the disc format's own entries.
    pickers.SetCategoryIndex(24);
    pickers.SetFormatIndex(4);  // DVD PAL
    window.job.PresetKey = 2504;
    window.job.Options = pickers.OptionPositions();
    SelectRow();
    EXPECT_EQ(pickers.OptionIndexString(), "000000000000");
    pickers.SelectOption(okFrameSize, 12);  // R1's 640*480 behind "AUTO"
    EXPECT_EQ(pickers.Defaults().Encoding.FrameSize, "640*480");
    EXPECT_EQ(window.job.Encoding.FrameSize, "640*480");
    EXPECT_EQ(FormatOptionIndexString(window.job.Options), "120000000000");
    TOptionPositions positions{};
    positions[okFrameSize] = 12;
    pickers.RestoreSelection(2504, positions);
    EXPECT_EQ(pickers.Picker(okFrameSize).Text(), "640*480");
    positions[okFrameSize] = 29;  // R1 has 28 entries behind AUTO
    EXPECT_THROW(pickers.RestoreSelection(2504, positions), vexa::Error);
    positions[okFrameSize] = 28;
    EXPECT_NO_THROW(pickers.RestoreSelection(2504, positions));
}

// With a selected row a category change rewrites it: the output name and key of the first format,
// no video (VideoBitrate kRateNone, empty size), the pickers' positions, and focus back on the job
// list.
TEST_F(Pickers, ChoosingCommonAudioRewritesTheSelectedRow)
{
    SelectRow();
    pickers.SetCategoryIndex(1);
    EXPECT_EQ(window.job.OutputName, "clip.mp3");
    EXPECT_EQ(window.job.PresetKey, 200);
    EXPECT_TRUE(window.job.Encoding.DisableVideo);
    // What the video rate picker of a format without video gives.
    EXPECT_EQ(window.job.Encoding.VideoBitrate, kRateNone);
    EXPECT_EQ(window.job.Encoding.FrameSize, "");
    EXPECT_EQ(window.job.Options, pickers.OptionPositions());
    EXPECT_GT(window.focus, 0);
}

// The codec and sample rate are set to odd values so that the preset write must visibly replace
// them. The first recorded write comes from the bit rate picker's own change handler, before the
// preset is applied.
TEST_F(Pickers, FormatChangeOrderOfEffectsOnTheSelectedRow)
{
    SelectRow();
    window.job.Encoding.VideoCodec = "earlier";
    window.job.Encoding.SampleRate = 8000;
    pickers.SetFormatIndex(1);  // MP4: only the video bit rate entry shows another text
    const std::vector<std::vector<std::string>> expected = {
        // The bit rate picker's own change handling ("768 kbps" has the
        // position "816 kbps" had).
        {"VideoBitrate"},
        // The preset with the pickers' entries over it (the bit rate the
        // picker shows stays), then the output name's extension and the key.
        {"VideoCodec", "AudioCodec", "AudioChannels", "FileExt", "FrameRate", "AudioBitrate", "SampleRate",
         "OutputName", "PresetKey"},
    };
    EXPECT_EQ(window.writes, expected);
    // The selected job gets the rate the picker shows, as a new job does.
    EXPECT_EQ(window.job.Encoding.VideoBitrate, 768000);
    EXPECT_EQ(pickers.Defaults().Encoding.VideoBitrate, 768000);
    EXPECT_EQ(pickers.Defaults().Encoding.FrameRate, "25.00");
    EXPECT_EQ(window.job.OutputName, "clip.mp4");
    EXPECT_EQ(window.job.PresetKey, 101);
}

// Choosing the category already shown still returns to its first format and rewrites the row to
// key 100, clip.avi and the XVID tag.
TEST_F(Pickers, ReselectingTheCategoryShownReturnsToItsFirstFormat)
{
    pickers.SetFormatIndex(5);
    SelectRow();
    window.job.OutputName = "clip.mkv";
    window.job.PresetKey = 105;
    pickers.SetCategoryIndex(0);
    EXPECT_EQ(pickers.FormatIndex(), 0);
    EXPECT_EQ(window.job.PresetKey, 100);
    EXPECT_EQ(window.job.OutputName, "clip.avi");
    EXPECT_EQ(window.job.Encoding.VideoTag, "XVID");
}

// The row's name takes the extension from the format title (.mpg), while a new job's path and
// FileExt use the engine extension (.mpeg). The loop checks the same split for other formats and
// that the row's key matches PresetKey(category, format).
TEST_F(Pickers, RowNameFollowsTheTitleWhileANewJobFollowsThePreset)
{
    SelectRow();
    pickers.SetCategoryIndex(8);
    pickers.SetFormatIndex(1);  // "Xbox360 MCE HD MPEG-2视频(*.mpg)"
    EXPECT_EQ(window.job.OutputName, "clip.mpg");
    EXPECT_EQ(window.job.Encoding.FileExt, ".mpeg");
    EXPECT_EQ(pickers.Defaults().Video_OutPutFileName, "/nonexistent/out/clip.mpeg");

    struct Case {
        int category, format;
        const char* name;
    };
    for (const Case& c : {Case{1, 10, "clip.flac"}, Case{0, 14, "clip.rm"}, Case{1, 6, "clip.ra"},
                          Case{34, 12, "clip.mpg"}, Case{31, 15, "clip.mp3"}}) {
        pickers.SetCategoryIndex(c.category);
        pickers.SetFormatIndex(c.format);
        EXPECT_EQ(window.job.OutputName, c.name);
        EXPECT_EQ(window.job.PresetKey, PresetKey(c.category, c.format));
    }
}

TEST_F(Pickers, OptionChangeWritesItsPositionDefaultAndValue)
{
    pickers.SetFormatIndex(9);    // 3GP with the AMR list A2
    pickers.SetCategoryIndex(6);  // 3GP视频, format 0 offers A3 with "4.75 kbps"
    window.job.Options = pickers.OptionPositions();
    SelectRow();
    pickers.SelectOption(okAudioBitrate, 0);
    EXPECT_EQ(pickers.Picker(okAudioBitrate).Text(), "4.75 kbps");
    EXPECT_EQ(pickers.Defaults().Encoding.AudioBitrate, 4750);
    EXPECT_EQ(window.job.Encoding.AudioBitrate, 4750);
    EXPECT_EQ(window.job.Options[okAudioBitrate], 0);
    EXPECT_EQ(window.writes, (std::vector<std::vector<std::string>>{{"Options", "AudioBitrate"}}));
    EXPECT_EQ(window.focus, 1);

    pickers.SetCategoryIndex(0);
    pickers.SelectOption(okFrameSize, 11);
    EXPECT_EQ(window.job.Options[okFrameSize], 11);
    EXPECT_EQ(window.job.Encoding.FrameSize, "640*480");
    pickers.SelectOption(okFrameSize, 3);
    EXPECT_EQ(window.job.Options[okFrameSize], 3);
    pickers.SelectOption(okAspect, 3);
    EXPECT_EQ(window.job.Encoding.Aspect, "37:20");
    EXPECT_EQ(pickers.Defaults().Encoding.Aspect, "37:20");
    pickers.SelectOption(okAspect, 0);
    EXPECT_EQ(window.job.Encoding.Aspect, "");
    EXPECT_EQ(pickers.Defaults().Encoding.Aspect, "");

    // Picking the entry already shown runs nothing.
    window.writes.clear();
    pickers.SelectOption(okAspect, 0);
    EXPECT_TRUE(window.writes.empty());
}

// ApplyPreset alone loads the preset's 816000. TakeOptionPickers then lays the pickers' values
// over it, e.g. 768000 and 640*480, while values without a picker, such as the codec, stay. No row
// is selected, so nothing is written.
TEST_F(Pickers, TakingThePickersOverridesTheLoadedPreset)
{
    pickers.SetFormatIndex(1);
    pickers.SelectOption(okFrameSize, 11);
    ASSERT_TRUE(pickers.ApplyPreset());
    EXPECT_EQ(pickers.Defaults().Encoding.VideoBitrate, 816000);
    pickers.TakeOptionPickers();
    const TJobDefaults& d = pickers.Defaults();
    EXPECT_EQ(d.Encoding.FrameSize, "640*480");
    EXPECT_EQ(d.Encoding.VideoBitrate, 768000);
    EXPECT_EQ(d.Encoding.FrameRate, "25.00");
    EXPECT_EQ(d.Encoding.AudioBitrate, 128000);
    EXPECT_EQ(d.Encoding.SampleRate, 44100);
    EXPECT_EQ(d.Encoding.Aspect, "");
    EXPECT_EQ(d.Encoding.VideoCodec, "mpeg4");  // not a picker's value
    EXPECT_EQ(d.Video_OutPutFileName, "/nonexistent/out/clip.mp4");
    EXPECT_TRUE(window.writes.empty());
}

// Restoring needs the key and positions stored on the row. The 768 kbps written back is the
// picker's value, not the preset's 816000, even though that text is the default.
TEST_F(Pickers, RestoringAJobBringsBackItsOwnChoices)
{
    pickers.SetFormatIndex(1);
    window.job.PresetKey = 101;
    window.job.Options = pickers.OptionPositions();
    SelectRow();
    pickers.SelectOption(okFrameSize, 11);    // 640*480
    pickers.SelectOption(okVideoBitrate, 3);  // the default text, 768 kbps
    const TOptionPositions chosen = window.job.Options;

    // Another job was shown meanwhile.
    window.selected = false;
    pickers.SetCategoryIndex(3);
    SelectRow();
    pickers.RestoreSelection(window.job.PresetKey, window.job.Options);

    EXPECT_EQ(pickers.CurrentKey(), 101);
    EXPECT_EQ(window.job.Options, chosen);
    EXPECT_EQ(window.job.Encoding.FrameSize, "640*480");
    // Same text as the default: still written back over the preset's 816000.
    EXPECT_EQ(window.job.Encoding.VideoBitrate, 768000);
    EXPECT_EQ(window.job.Encoding.FrameRate, "25.00");
    EXPECT_EQ(window.job.OutputName, "clip.mp4");
}

// Since the text stays the same, no change handler runs, yet the job still gets the new position
// 7, and a restore shows the same text.
TEST_F(Pickers, JobNamesTheShownEntriesWhenAFormatKeepsATextAtAnotherPosition)
{
    // "25.00" sits at position 9 of the first frame rate list and at 7 of the
    // iPod one, so its picker's change handling does not run on the way.
    SelectRow();
    pickers.SetCategoryIndex(3);
    ASSERT_EQ(pickers.Picker(okFrameRate).Text(), "25.00");
    EXPECT_EQ(window.job.Options, pickers.OptionPositions());
    EXPECT_EQ(window.job.Options[okFrameRate], 7);

    pickers.RestoreSelection(window.job.PresetKey, window.job.Options);
    EXPECT_EQ(pickers.Picker(okFrameRate).Text(), "25.00");
    EXPECT_EQ(window.job.Encoding.FrameRate, "25.00");
}

// Each call must throw without touching the pickers or the row. The cases are keys 9999, 3600 and
// 0; a frame size position past the list; an unselected aspect (-1); and video rate 1 in a list of
// one entry. Key 104 is category 0, format 4, left from SetUp and SetFormatIndex(4).
TEST_F(Pickers, AJobThatCannotBeShownIsRefusedBeforeAnythingChanges)
{
    pickers.SetFormatIndex(4);
    SelectRow();
    const TSelectedJob job = window.job;
    const TOptionPositions fine = pickers.OptionPositions();
    TOptionPositions outside = fine;
    outside[okFrameSize] = 99;
    TOptionPositions unselected = fine;
    unselected[okAspect] = -1;
    TOptionPositions audioOnly{};
    audioOnly[okVideoBitrate] = 1;  // the "no video" list holds one entry
    for (const auto& [key, positions] : std::vector<std::pair<int, TOptionPositions>>{
             {9999, fine}, {3600, fine}, {0, fine}, {100, outside}, {100, unselected}, {200, audioOnly}}) {
        EXPECT_THROW(pickers.RestoreSelection(key, positions), vexa::Error) << key;
        EXPECT_EQ(pickers.CurrentKey(), 104);
        EXPECT_EQ(window.job, job);
        EXPECT_TRUE(window.writes.empty());
    }
}

// Category 40 lies outside the catalogue. Everything empties to -1 or nothing, the pickers stay
// enabled and the row stays as it was. After that, ApplyPreset reports false, and reading or
// choosing options throws.
TEST_F(Pickers, KeyOutsideTheCatalogueEmptiesThePickersAndLeavesTheJob)
{
    SelectRow();
    const TSelectedJob job = window.job;
    pickers.SetCategoryIndex(40);
    EXPECT_EQ(pickers.CategoryIndex(), -1);
    EXPECT_TRUE(pickers.FormatItems().empty());
    EXPECT_EQ(pickers.FormatIndex(), -1);
    EXPECT_EQ(pickers.OutputExtension(), "");
    for (TOptionKind kind : kFillOrder) {
        EXPECT_TRUE(pickers.Picker(kind).Items().empty());
        EXPECT_EQ(pickers.Picker(kind).ItemIndex(), -1);
        EXPECT_TRUE(pickers.Picker(kind).Enabled());
    }
    EXPECT_EQ(window.job, job);
    EXPECT_FALSE(pickers.ApplyPreset());
    EXPECT_THROW(pickers.OptionIndexString(), vexa::Error);
    EXPECT_THROW(pickers.SelectOption(okFrameSize, 0), vexa::Error);
}

// Clear drops the index but keeps the text. Select reports whether the text changed, so "b" at a
// new position returns false while still moving the index. Positions outside the list throw and
// leave the text as it was.
TEST(OptionPicker, ClearingKeepsTheShownText)
{
    TOptionPicker picker;
    const std::vector<std::string_view> first = {"a", "b"};
    const std::vector<std::string_view> second = {"b", "c"};
    picker.Fill(first);
    EXPECT_TRUE(picker.Select(1));
    picker.Clear();
    EXPECT_EQ(picker.Text(), "b");
    EXPECT_EQ(picker.ItemIndex(), -1);
    picker.Fill(second);
    EXPECT_FALSE(picker.Select(0));  // "b" again, at another position
    EXPECT_EQ(picker.ItemIndex(), 0);
    EXPECT_TRUE(picker.Select(1));
    EXPECT_THROW(picker.Select(2), vexa::Error);
    EXPECT_THROW(picker.Select(-1), vexa::Error);
    EXPECT_EQ(picker.Text(), "c");
}
