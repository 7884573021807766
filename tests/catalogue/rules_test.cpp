// Preset keys, extensions from titles, option index strings and the rules that
// turn a picker's shown entry into a job value.
#include "catalogue/catalogue.h"
#include "catalogue/extensions.h"
#include "catalogue/option_lists.h"
#include "platform/error.h"

#include <gtest/gtest.h>

using namespace vexa::catalogue;

// Checks the key rule in both directions: key = (category + 1) * 100 + format, so category 31 with
// format 15 gives 3215, and category 0 with format 0 gives 100. KeyCategory and KeyFormat must
// split the key back into the same pair.
TEST(PresetKey, BothWays)
{
    struct Case {
        int category, format, key;
    };
    for (const Case& c : {Case{0, 0, 100}, Case{34, 12, 3512}, Case{31, 15, 3215}, Case{1, 0, 200}}) {
        EXPECT_EQ(PresetKey(c.category, c.format), c.key);
        EXPECT_EQ(KeyCategory(c.key), c.category);
        EXPECT_EQ(KeyFormat(c.key), c.format);
    }
    // Two real rows tie the key arithmetic to the table. Key 3215 is in category 31 and key 3512
    // is in category 34, the last one.
    EXPECT_EQ(FindFormat(3215)->Title, "手机MP3格式音频(*.mp3)");
    EXPECT_EQ(FindFormat(3512)->Title, "高清晰MPG格式视频(*.mpg)");
}

TEST(Extensions, FromTitles)
{
    struct Case {
        const char* title;
        const char* format;
        const char* rename;
    };
    // In every row the final character of the title, usually ')', is left out of the result. The
    // last rows show that the end is counted in characters, so a title too short for the window
    // gives a shorter string or an empty one.
    const Case cases[] = {
        {"AVI - 音频视频交错格式(*.avi)", ".avi", ".avi"},
        {"FLAC-音频格式(*.flac)", ".flac", ".flac"},
        {"AIFF - 音频交换文件格式(*.aiff)", ".aiff", ".aiff"},
        {"RM - REAL视频格式(*.rm)", ".rm", ".rm"},
        {"RA - RealAudio音频格式(*.ra)", ".ra", ".ra"},
        {"Xbox360 MCE HD MPEG-2视频(*.mpg)", ".mpg", ".mpg"},
        // Only renaming repairs these two; no title of the catalogue has them.
        {"X(*.mpeg)", "mpeg", ".mpeg"},
        {"X(*.alac))", "lac)", ".alac"},
        // Characters, not bytes, are counted.
        {"一二三四五六", "二三四五", "二三四五"},
        {"ab", "a", "a"},
        {"a", "", ""},
        {"", "", ""},
    };
    // The two functions agree on every row except the two repaired ones. There RenameExtension
    // gives ".mpeg" and ".alac" where FormatExtension gives "mpeg" and "lac)".
    for (const Case& c : cases) {
        EXPECT_EQ(FormatExtension(c.title), c.format) << c.title;
        EXPECT_EQ(RenameExtension(c.title), c.rename) << c.title;
    }
}

TEST(Extensions, ChangeNameExtension)
{
    // Only the text after the last dot is replaced, and a name with no dot has the extension
    // appended. The empty name shows that the result is then the extension alone.
    EXPECT_EQ(ChangeNameExtension("clip.avi", ".mp3"), "clip.mp3");
    EXPECT_EQ(ChangeNameExtension("clip", ".mp3"), "clip.mp3");
    EXPECT_EQ(ChangeNameExtension("a.b.c", ".mp3"), "a.b.mp3");
    EXPECT_EQ(ChangeNameExtension("视频.片段.mkv", ".avi"), "视频.片段.avi");
    EXPECT_EQ(ChangeNameExtension("", ".avi"), ".avi");
}

TEST(OptionIndexString, TwoDigitsPerPickerInColumnOrder)
{
    // Positions are written two digits each, in the order frame size, video bitrate, audio
    // bitrate, aspect, frame rate, sample rate. So 3, 12, 0, 1, 9, 10 gives "03 12 00 01 09 10"
    // without the blanks.
    TOptionPositions p{};
    p[okFrameSize] = 3;
    p[okVideoBitrate] = 12;
    p[okAudioBitrate] = 0;
    p[okAspect] = 1;
    p[okFrameRate] = 9;
    p[okSampleRate] = 10;
    EXPECT_EQ(FormatOptionIndexString(p), "031200010910");

    // Resetting to {} zeroes every position, so the frame size and aspect pickers, which are not
    // set again, print as "00".
    p = {};
    p[okVideoBitrate] = 4;
    p[okAudioBitrate] = 3;
    p[okFrameRate] = 9;
    p[okSampleRate] = 4;
    EXPECT_EQ(FormatOptionIndexString(p), "000403000904");
}

TEST(OptionIndexString, PositionsOutsideTwoDigitsAreRefused)
{
    // A position of -1 (no entry selected) and a position of 100 (three digits) both throw. Either
    // would otherwise make the string longer than twelve characters.
    TOptionPositions unselected{};
    unselected[okSampleRate] = -1;
    EXPECT_THROW(FormatOptionIndexString(unselected), vexa::Error);
    TOptionPositions tooFar{};
    tooFar[okAspect] = 100;
    EXPECT_THROW(FormatOptionIndexString(tooFar), vexa::Error);
}

TEST(OptionValues, TextRules)
{
    // An entry meaning "keep the original" or "no video" maps to an empty value. Any other entry
    // is passed through as written.
    EXPECT_EQ(FrameSizeFromText("保持原分辨率"), "");
    EXPECT_EQ(FrameSizeFromText("该格式无视频"), "");
    EXPECT_EQ(FrameSizeFromText("640*480"), "640*480");
    EXPECT_EQ(FrameRateFromText("保持原帧速率"), "");
    EXPECT_EQ(FrameRateFromText("无视频"), "");
    EXPECT_EQ(FrameRateFromText("29.97"), "29.97");
    EXPECT_EQ(FrameRateFromText("12"), "12");
    EXPECT_EQ(SampleRateFromText("44100"), 44100);
    // The sample rate must be plain digits that fit an int. A unit suffix, a sign or ten digits
    // each throw.
    for (const char* bad : {"", "44.1k", "-8000", "9999999999"})
        EXPECT_THROW(SampleRateFromText(bad), vexa::Error) << bad;
    EXPECT_EQ(AspectFromText("保持原视频模式"), "");
    EXPECT_EQ(AspectFromText("无视频"), "");
    EXPECT_EQ(AspectFromText("普通视频4:3模式"), "4:3");
    EXPECT_EQ(AspectFromText("宽屏视频16:9模式"), "16:9");
    EXPECT_EQ(AspectFromText("宽屏视频37:20模式"), "37:20");
    EXPECT_EQ(AspectFromText("宽屏视频47:20模式"), "47:20");
    // Only an entry that wraps the ratio in its picker wording is accepted. A bare "16:9" throws.
    EXPECT_THROW(AspectFromText("16:9"), vexa::Error);
}

TEST(OptionValues, BitRates)
{
    // Video rates are whole kbps times 1000, and extra blanks around and between the number and
    // unit are accepted. The no-video entry gives -1000.
    EXPECT_EQ(VideoBitrateFromText("816 kbps"), 816000);
    EXPECT_EQ(VideoBitrateFromText("8 kbps"), 8000);
    EXPECT_EQ(VideoBitrateFromText(" 4000  kbps"), 4000000);
    EXPECT_EQ(VideoBitrateFromText("无视频"), -1000);

    struct Case {
        const char* text;
        int bitrate;
    };
    // Audio rates may have a fraction, as long as the result is a whole number of bits per second.
    // "4.7500" gives 4750, and ".5" gives 500.
    for (const Case& c : {Case{"4.75 kbps", 4750}, Case{"5.15 kbps", 5150}, Case{"5.9 kbps", 5900},
                          Case{"7.95 kbps", 7950}, Case{"10.2 kbps", 10200}, Case{"12.2 kbps", 12200},
                          Case{"128 kbps", 128000}, Case{"4.7500 kbps", 4750}, Case{".5 kbps", 500}})
        EXPECT_EQ(AudioBitrateFromText(c.text), c.bitrate) << c.text;
}

TEST(OptionValues, MalformedBitRatesAreRefusedNotReadAsZero)
{
    // "8.5 kbps" is refused because video takes whole numbers only. "2147484 kbps" is refused
    // because 2147484000 exceeds INT_MAX, 2147483647.
    for (const char* bad : {"", "kbps", " kbps", "abc kbps", "816", "816 kpbs", "-5 kbps", "8.5 kbps", "1e3 kbps",
                            "2147484 kbps", "99999999999 kbps"})
        EXPECT_THROW(VideoBitrateFromText(bad), vexa::Error) << bad;
    // "4.7555 kbps" would be 4755.5 bits per second, so it throws rather than being rounded.
    for (const char* bad :
         {"", "kbps", ". kbps", "4,75 kbps", "1.2.3 kbps", "4.7555 kbps", "-4.75 kbps", "无视频", "2147484 kbps"})
        EXPECT_THROW(AudioBitrateFromText(bad), vexa::Error) << bad;
}
