/*
 * Checks that InitOutputOptions and InitInputOptions reset every listed field to its default
 * whatever was set before, and that a copy of TInputOptions taken beforehand keeps its own values.
 */
#include "engine/records.h"

#include <gtest/gtest.h>

using namespace vexa;

TEST(Records, ResetOutputOptionsHoldsTheDefaults)
{
    TOutputOptions o;
    // Non-default values, including a zero timestamp, so the checks below show the reset happened
    // and not just default construction.
    o.FileName = "x.avi";
    o.VideoBitrate = 800000;
    o.AudioSyncMethod = 3;
    o.Info.Title = "t";
    o.Info.TimeStamp = 0.0;
    o.TargetType = ttDVD;
    o.Join = true;
    InitOutputOptions(o);

    // Every int32 field whose default is -1, checked in one loop.
    const int32_t minusOne[] = {o.PacketSize,
                                o.MuxRate,
                                o.AudioVolume,
                                o.AudioChannels,
                                o.AudioSampleRate,
                                o.AudioBitrate,
                                o.AudioBitRateTolerance,
                                o.CropTop,
                                o.CropBottom,
                                o.CropLeft,
                                o.CropRight,
                                o.GroupPictureSize,
                                o.VideoBitrate,
                                o.VideoMaxRate,
                                o.VideoMinRate,
                                o.VideoBitRateTolerance,
                                o.VideoBufSize,
                                o.VideoSyncMethod,
                                o.Info.Year,
                                o.Info.Track};
    for (int32_t v : minusOne)
        EXPECT_EQ(v, -1);
    // AudioSyncMethod resets to 0, not -1, so it is checked outside the list even though it was
    // set to 3 above.
    EXPECT_EQ(o.AudioSyncMethod, 0);
    EXPECT_EQ(o.MuxDelay, -1.0f);
    EXPECT_EQ(o.MuxPreload, -1.0f);
    EXPECT_EQ(o.Info.TimeStamp, -1.0);
    EXPECT_EQ(o.TimeStart, kNoTimestamp);
    EXPECT_EQ(o.TimeLength, kNoTimestamp);
    // Pins kNoTimestamp to INT64_MIN, so a change to that constant fails here.
    EXPECT_EQ(o.TimeStart, INT64_MIN);
    EXPECT_TRUE(o.FileName.empty() && o.Info.Title.empty() && o.ExtOptions.empty());
    EXPECT_FALSE(o.DisableAudio || o.DisableVideo || o.DisableSubtitle || o.InputSync || o.CopyTimestamp ||
                 o.CustomHook || o.Join);
    EXPECT_EQ(o.TargetType, ttIgnore);
    EXPECT_EQ(o.NormType, ntAuto);
    EXPECT_EQ(o.NormDefault, ntPAL);
    EXPECT_EQ(o.Data, nullptr);
}

TEST(Records, ResetInputOptionsAndCopiesAreIndependent)
{
    TInputOptions a;
    a.FileName = "/in/a.mp4";
    a.ProgramID = 3;
    a.TimeStart = 5000000;
    // Copied before the reset, so b must still hold the file name afterwards.
    TInputOptions b = a;
    InitInputOptions(a);
    EXPECT_TRUE(a.FileName.empty());
    EXPECT_EQ(a.ProgramID, -1);
    EXPECT_EQ(a.TimeStart, kNoTimestamp);
    EXPECT_EQ(b.FileName, "/in/a.mp4");  // the copy kept its own text
    // A default-built end record has no task index and counts as finished.
    EXPECT_EQ(TTerminateInfo{}.TaskIndex, -1);
    EXPECT_TRUE(TTerminateInfo{}.Finished);
}
