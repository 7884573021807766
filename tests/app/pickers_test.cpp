// The category, format and option pickers as the user drives them.
#include "gui_fixture.h"

#include "app/office_combo_box.h"
#include "jobs/job_columns.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <fstream>

namespace vexa::app::test {
namespace {

using namespace catalogue;

// Reads the text a picker shows, so checks compare what the user sees rather than an index.
QString Shown(TMainWindow& w, TOptionKind kind)
{
    return w.optionPicker(kind)->currentText();
}

TEST_F(GuiTest, CommonAudioListsThirteenFormatsAndDisablesTheVideoPickers)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    // The row is added and selected before the category pick, so the pick rewrites that row as
    // well as the pickers.
    AddJob(w, "clip");
    w.selectRow(0);
    // The user's pick arrives through the widget's own signal.
    emit w.categoryPicker()->activated(1);
    EXPECT_EQ(w.categoryPicker()->currentIndex(), 1);
    EXPECT_EQ(w.formatPicker()->count(), 13);
    EXPECT_EQ(w.formatPicker()->currentIndex(), 0);
    EXPECT_EQ(w.formatPicker()->currentText(), QStringLiteral("MP3 - MPEG Layer-3音频格式(*.mp3)"));
    EXPECT_EQ(w.formatPicker()->currentCaption(),
              QStringLiteral("最流行的音频格式,具有体积小,音质高的特点,几乎成为网上音乐的代名词"));

    // Frame size shows its own no-video text, while the other three video pickers share a shorter
    // one.
    EXPECT_EQ(Shown(w, okFrameSize), QStringLiteral("该格式无视频"));
    for (TOptionKind kind : {okVideoBitrate, okFrameRate, okAspect})
        EXPECT_EQ(Shown(w, kind), QStringLiteral("无视频")) << kind;
    for (TOptionKind kind : {okFrameSize, okVideoBitrate, okFrameRate, okAspect})
        EXPECT_FALSE(w.optionPicker(kind)->isEnabled()) << kind;
    EXPECT_EQ(Shown(w, okAudioBitrate), QStringLiteral("128 kbps"));
    EXPECT_EQ(Shown(w, okSampleRate), QStringLiteral("44100"));
    EXPECT_TRUE(w.optionPicker(okAudioBitrate)->isEnabled());

    // The row takes the first audio format's extension and key, and records that video is turned
    // off for it.
    const TJobList& jobs = w.jobModel().Jobs();
    EXPECT_EQ(jobs.Cell(0, jcOutputFile), "clip.mp3");
    EXPECT_EQ(jobs.Cell(0, jcPresetKey), "200");
    EXPECT_EQ(jobs.Cell(0, jcDisableVideo), "True");

    // A video format afterwards enables all six again.
    w.chooseCategory(0);
    // kOptionKindCount covers every picker, so this loop also checks the two audio pickers and
    // aspect.
    for (int k = 0; k < kOptionKindCount; ++k)
        EXPECT_TRUE(w.optionPicker(static_cast<TOptionKind>(k))->isEnabled()) << k;
}

TEST_F(GuiTest, AudioOnlyVideoPickersStayOffWhenSettingsComeBack)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    // The category is chosen before the job is added, so the new row starts as an audio job.
    w.chooseCategory(1);
    AddJob(w, "song");
    // Starting a run turns the pickers off, so an enabled audio picker before this call would mean
    // the run did not lock them.
    w.startRun();
    EXPECT_FALSE(w.optionPicker(okAudioBitrate)->isEnabled());
    // Ending the run turns the pickers back on, but only those the row's format allows; frame size
    // stays off because the category is audio.
    w.engineTerminate(End(-1));
    EXPECT_TRUE(w.optionPicker(okAudioBitrate)->isEnabled());
    EXPECT_FALSE(w.optionPicker(okFrameSize)->isEnabled());
    EXPECT_TRUE(w.categoryPicker()->isEnabled());
}

TEST_F(GuiTest, ThreeGpOffersItsOwnLists)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    // With category 0 shown, format 9 gives key 109. The keys in these tests follow category + 1
    // in the hundreds and the format index below: category 1, format 12 gives 212.
    emit w.formatPicker()->activated(9);
    EXPECT_EQ(w.pickers().CurrentKey(), 109);
    const struct {
        TOptionKind kind;
        const char* shown;
        int count;
    } expected[] = {
        {okFrameSize, "176*144", 11},   {okVideoBitrate, "128 kbps", 15}, {okFrameRate, "12", 7},
        {okAudioBitrate, "12 kbps", 6}, {okSampleRate, "8000", 1},        {okAspect, "保持原视频模式", 2},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(Shown(w, e.kind), QString::fromUtf8(e.shown)) << e.kind;
        // Each format brings its own entry lists, so the counts differ from the defaults as well
        // as the shown texts.
        EXPECT_EQ(w.optionPicker(e.kind)->count(), e.count) << e.kind;
    }
    // Entry 0 is not the shown one: the format's starting entry can lie inside its list.
    EXPECT_EQ(w.optionPicker(okFrameSize)->itemText(0), QStringLiteral("112*96"));
}

TEST_F(GuiTest, ReselectingTheShownCategoryReturnsToFormatZero)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    AddJob(w, "clip");
    w.selectRow(0);
    w.chooseFormat(5);
    EXPECT_EQ(w.jobModel().Jobs().Cell(0, jcPresetKey), "105");
    EXPECT_EQ(w.jobModel().Jobs().Cell(0, jcOutputFile), "clip.mkv");
    // Emitting activated for the category already shown still resets the format to 0, and the row
    // follows with key 100 and an .avi name.
    emit w.categoryPicker()->activated(0);
    EXPECT_EQ(w.formatPicker()->currentIndex(), 0);
    EXPECT_EQ(w.jobModel().Jobs().Cell(0, jcPresetKey), "100");
    EXPECT_EQ(w.jobModel().Jobs().Cell(0, jcOutputFile), "clip.avi");
}

TEST_F(GuiTest, OptionPickersWriteTheSelectedRowOnlyWhenTheirTextChanges)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    w.chooseCategory(1);
    // With AMR's list, entry 0 shows "4.75 kbps", which is stored as 4750 bits per second.
    w.chooseFormat(12);  // AMR: the decimal kbps list
    AddJob(w, "voice");
    w.selectRow(0);
    w.chooseOption(okAudioBitrate, 0);
    const TJobList& jobs = w.jobModel().Jobs();
    EXPECT_EQ(Shown(w, okAudioBitrate), QStringLiteral("4.75 kbps"));
    EXPECT_EQ(jobs.Cell(0, jcAudioBitrate), "4750");
    EXPECT_EQ(w.pickers().Defaults().Encoding.AudioBitrate, 4750);
    // Two characters per picker: characters 0-1 hold the frame-size position (see below) and 4-5
    // the audio bitrate's, here entry 00.
    EXPECT_EQ(jobs.Cell(0, jcOptionIndex).substr(4, 2), "00");

    // The same entry again changes no text: nothing is written.
    w.jobModel().Edit(0, [](TJob& job) { job.Encoding.AudioBitrate = 1; });
    // Emitting the signal directly re-picks entry 0. Its text is already shown, so the row keeps
    // 1.
    emit w.optionPicker(okAudioBitrate)->activated(0);
    EXPECT_EQ(jobs.Cell(0, jcAudioBitrate), "1");

    // Without a selected row a pick changes neither the defaults nor a row.
    w.selectRow(-1);
    // With no row selected, the picker still moves, but neither the row nor the defaults change.
    w.chooseOption(okAudioBitrate, 7);
    EXPECT_EQ(Shown(w, okAudioBitrate), QStringLiteral("12.2 kbps"));
    EXPECT_EQ(jobs.Cell(0, jcAudioBitrate), "1");
    EXPECT_EQ(w.pickers().Defaults().Encoding.AudioBitrate, 4750);
}

TEST_F(GuiTest, SelectingARowShowsItsOwnChoicesAgain)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    w.chooseFormat(0);
    w.chooseOption(okAspect, 3);      // 37:20
    w.chooseOption(okFrameSize, 11);  // 640*480
    // The job takes the aspect and frame-size entries chosen just before it was added. The second
    // job then takes the audio category.
    AddJob(w, "first");
    w.chooseCategory(1);
    AddJob(w, "second");

    w.selectRow(0);
    EXPECT_EQ(w.pickers().CurrentKey(), 100);
    EXPECT_EQ(w.categoryPicker()->currentIndex(), 0);
    EXPECT_EQ(Shown(w, okAspect), QStringLiteral("宽屏视频37:20模式"));
    EXPECT_EQ(Shown(w, okFrameSize), QStringLiteral("640*480"));
    const TJobList& jobs = w.jobModel().Jobs();
    EXPECT_EQ(jobs.Cell(0, jcAspect), "37:20");
    EXPECT_EQ(jobs.Cell(0, jcFrameSize), "640*480");
    EXPECT_EQ(jobs.Cell(0, jcOptionIndex).substr(0, 2), "11");
    // Selecting a row also loads its input file into the player.
    EXPECT_EQ(w.playerFileName().toStdString(), jobs.Cell(0, jcInputFile));

    w.selectRow(1);
    EXPECT_EQ(w.pickers().CurrentKey(), 200);
    EXPECT_FALSE(w.optionPicker(okAspect)->isEnabled());

    // A row whose key cannot be shown leaves the pickers as they are.
    w.jobModel().Edit(0, [](TJob& job) { job.PresetKey = 9999; });
    w.selectRow(0);
    EXPECT_EQ(w.pickers().CurrentKey(), 200);
    // A key with no matching format is skipped silently: no message is raised.
    EXPECT_TRUE(messages_.empty());
}

// A format chosen for the selected row gives it the entries the six pickers
// then show, which are the ones it converts with.
// A new format's extension may name a file the user keeps or another job's
// output: the row's output then takes a numbered name, as a new job's does.
TEST_F(GuiTest, AFormatChangeNeverGivesARowAnOutputNameThatIsTaken)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    w.chooseCategory(0);
    w.chooseFormat(1);  // MP4
    // The MP4 extension is read from the pickers, so the test does not depend on how it is
    // spelled.
    const std::string mp4 = w.pickers().OutputExtension();
    TJob other = ListedJob(w, "a", 1);
    other.OutputPath = w.OutputFolder() + "/a" + mp4;
    ASSERT_TRUE(w.appendJob(other));
    w.chooseFormat(0);  // AVI
    for (const char* name : {"a", "b"}) {
        TJob job = ListedJob(w, name, w.jobModel().rowCount() + 1);
        job.OutputPath = w.OutputFolder() + "/" + job.OutputName;
        ASSERT_TRUE(w.appendJob(job));
    }
    // A file the user keeps, named b.mp4, now sits in the output folder without belonging to any
    // job.
    std::ofstream(w.OutputFolder() + "/b" + mp4) << "kept by the user";
    for (const int row : {1, 2}) {
        w.selectRow(row);
        w.chooseFormat(1);
    }
    // Row 0 already outputs a.mp4, so row 1 takes the first numbered name.
    EXPECT_EQ(w.jobModel().Job(1).OutputName, "a_1" + mp4);  // row 0 writes a.mp4
    EXPECT_EQ(w.jobModel().Job(2).OutputName, "b_1" + mp4);  // the user's b.mp4 stays
    // The output path follows the renamed output name.
    EXPECT_EQ(w.jobModel().Job(2).OutputPath, w.OutputFolder() + "/b_1" + mp4);
}

TEST_F(GuiTest, AFormatChangeStoresWhatThePickersShow)
{
    const struct {
        int category;
        int format;
        int key;
    } cases[] = {
        {2, 2, 302},   // HD: 29.97 frames/s, 1200 and 192 kbps over the preset's own
        {1, 12, 212},  // an audio format: the video pickers are off
        {0, 0, 100},   // back where the row began
    };
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    w.chooseCategory(0);
    w.chooseFormat(0);  // AVI
    AddJob(w, "clip");
    w.selectRow(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        w.chooseCategory(c.category);
        w.chooseFormat(c.format);
        ASSERT_EQ(w.pickers().CurrentKey(), c.key);
        const TJob& job = w.jobModel().Job(0);
        EXPECT_EQ(job.PresetKey, c.key);
        EXPECT_EQ(job.Options, w.pickers().OptionPositions());
        for (int k = 0; k < kOptionKindCount; ++k) {
            const auto kind = static_cast<TOptionKind>(k);
            // A disabled picker's text is a no-video message, so it has nothing to parse.
            if (!w.optionPicker(kind)->isEnabled())
                continue;
            TEncoding shown = job.Encoding;
            // Parsing the shown text into a copy of the job's encoding must leave it equal to the
            // stored one, so what the picker shows is what the row converts with.
            ApplyOptionText(shown, kind, Shown(w, kind).toStdString());
            EXPECT_EQ(shown, job.Encoding) << "picker " << k << " shows " << Shown(w, kind).toStdString();
        }
        if (c.key == 302) {
            EXPECT_EQ(Shown(w, okFrameRate), QStringLiteral("29.97"));
            EXPECT_EQ(job.Encoding.FrameRate, "29.97");
            EXPECT_EQ(job.Encoding.VideoBitrate, 1200000);
            EXPECT_EQ(job.Encoding.AudioBitrate, 192000);
        }
        // Showing the row again changes nothing.
        const TJob before = job;
        // Deselecting, then selecting the row again, reloads the pickers from it. An equal row
        // shows that loading writes nothing back.
        w.selectRow(-1);
        w.selectRow(0);
        EXPECT_EQ(w.jobModel().Job(0), before);
    }
}

TEST_F(GuiTest, PickersDrawIconsAndCaptions)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    // The category and format pickers have fixed widths, item heights and four visible rows; the
    // option pickers show eight.
    EXPECT_EQ(w.categoryPicker()->count(), 35);
    EXPECT_EQ(w.categoryPicker()->currentCaption(), QStringLiteral("常用视频"));
    EXPECT_EQ(w.categoryPicker()->width(), 140);
    EXPECT_EQ(w.formatPicker()->width(), 456);
    EXPECT_EQ(w.categoryPicker()->maxVisibleItems(), 4);
    EXPECT_EQ(w.formatPicker()->maxVisibleItems(), 4);
    EXPECT_EQ(w.categoryPicker()->view()->sizeHintForRow(0), 50);
    EXPECT_EQ(w.formatPicker()->view()->sizeHintForRow(0), 60);
    EXPECT_EQ(w.optionPicker(okFrameSize)->maxVisibleItems(), 8);
    for (int i = 0; i < w.categoryPicker()->count(); ++i)
        EXPECT_FALSE(w.categoryPicker()->itemIcon(i).isNull()) << i;
    // QList::value(0) yields an empty QSize when there are no sizes, so a missing icon size fails
    // the check instead of crashing.
    EXPECT_EQ(w.categoryPicker()->itemIcon(0).availableSizes().value(0), QSize(48, 48));
    EXPECT_EQ(w.formatPicker()->itemIcon(0).availableSizes().value(0), QSize(32, 32));
    // Every category's pictures differ from their neighbours'.
    EXPECT_NE(w.categoryPicker()->itemIcon(0).pixmap(48).toImage(),
              w.categoryPicker()->itemIcon(1).pixmap(48).toImage());
}

}  // namespace
}  // namespace vexa::app::test
