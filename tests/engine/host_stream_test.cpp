// Host streams in place of files: an input read from a stream converts to
// what the file gives, an output stream receives the bytes the file would
// hold, and what cannot work through a stream is refused with a message.
#include "engine_run_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace vexa;
using namespace vexa::test;

namespace {

class HostStreamTest : public EngineRunTest {};

// One encoder thread, so that two conversions of the same pictures give
// the same bytes.
TOutputOptions Repeatable(TOutputOptions o)
{
    o.ExtOptions += "threads=1\n";
    return o;
}

TOutputOptions Mp4Options()
{
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "aac";
    return o;
}

TOutputOptions Mp3Options()
{
    TOutputOptions o;
    o.AudioCodec = "libmp3lame";
    o.AudioBitrate = 128000;
    return o;
}

// Runs the engine's only task to its end; the end record.
TTerminateInfo RunOne(EngineEvents& events, TFFEngine& engine)
{
    engine.Start(0);
    const std::vector<TerminateRecord> ends = events.Terminates();
    EXPECT_EQ(ends.size(), 2u);
    return ends.empty() ? TTerminateInfo{} : ends.front().info;
}

// A stream that takes `limit` bytes and then refuses, as a full disk does,
// or throws, as a host's stream may.
class FullStream final : public TStream {
public:
    FullStream(int64_t limit, bool throws) : limit_(limit), throws_(throws) {}
    int64_t Read(void*, int64_t) override { return -1; }
    int64_t Write(const void* buffer, int64_t count) override
    {
        if (inner_.Size() + count > limit_) {
            if (throws_)
                throw std::runtime_error("the host's stream is full");
            return -1;
        }
        return inner_.Write(buffer, count);
    }
    int64_t Seek(int64_t offset, int origin) override { return inner_.Seek(offset, origin); }

private:
    TMemoryStream inner_;
    int64_t limit_;
    bool throws_;
};

TEST_F(HostStreamTest, MemoryStreamReadsWritesAndSeeks)
{
    TMemoryStream s({'a', 'b', 'c', 'd'});
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(s.Read(buf, 8), 1);
    EXPECT_EQ(s.Read(buf, 8), 0);  // the end
    // Overwriting inside keeps the size; writing past the end fills the gap.
    EXPECT_EQ(s.Seek(1, SEEK_SET), 1);
    EXPECT_EQ(s.Write("XY", 2), 2);
    EXPECT_EQ(s.Seek(2, SEEK_END), 6);
    EXPECT_EQ(s.Write("Z", 1), 1);
    EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{'a', 'X', 'Y', 'd', 0, 0, 'Z'}));
    EXPECT_EQ(s.Size(), 7);
    EXPECT_EQ(s.Seek(-8, SEEK_CUR), -1);  // before the start
    EXPECT_EQ(s.Seek(0, 7), -1);          // no such origin
    EXPECT_EQ(s.Seek(-2, SEEK_END), 5);
}

// The demuxers of these formats read the header and seek (MP4 looks for its
// index, AVI and Matroska for theirs) through the stream.
TEST_F(HostStreamTest, InputStreamConvertsLikeTheFile)
{
    for (const char* input : {"av.mp4", "av.avi", "av.mkv"}) {
        SCOPED_TRACE(input);
        const std::string dir = ScratchDir(std::string("stream-in-") + input);
        const TOutputOptions o = Repeatable(AviOptions());

        EngineEvents fileEvents;
        TFFEngine fileEngine;
        fileEvents.Attach(fileEngine);
        const int f = fileEngine.AddTask(Media(input), static_cast<const TInputOptions*>(nullptr));
        ASSERT_EQ(f, 0) << fileEngine.LastErrMsg();
        ASSERT_TRUE(fileEngine.SetOutputFile(f, dir + "/from-file.avi", &o)) << fileEngine.LastErrMsg();
        ExpectClean(RunOne(fileEvents, fileEngine));

        TMemoryStream in(FileBytes(Media(input)));
        EngineEvents events;
        TFFEngine engine;
        events.Attach(engine);
        const int t = engine.AddTask(&in, input, nullptr);
        ASSERT_EQ(t, 0) << engine.LastErrMsg();
        EXPECT_EQ(engine.Task(t)->InputFile(0).file_name, StreamFileName(&in, input));
        // The probe sees the stream's length as the file's size.
        EXPECT_EQ(engine.TaskInputProbe(t, 0)->FileSize(), static_cast<int64_t>(in.Bytes().size()));
        ASSERT_TRUE(engine.SetOutputFile(t, dir + "/from-stream.avi", &o)) << engine.LastErrMsg();
        ExpectClean(RunOne(events, engine));

        const std::vector<uint8_t> expected = FileBytes(dir + "/from-file.avi");
        ASSERT_GT(expected.size(), 10000u);
        EXPECT_TRUE(FileBytes(dir + "/from-stream.avi") == expected);
    }
}

// The muxers of these formats seek back to complete what they wrote first
// (AVI's header and index, MP4's sizes, the MP3 frame count).
TEST_F(HostStreamTest, OutputStreamReceivesWhatTheFileHolds)
{
    const std::pair<const char*, TOutputOptions> outputs[] = {
        {"out.avi", AviOptions()}, {"out.mp4", Mp4Options()}, {"out.mp3", Mp3Options()}};
    for (const auto& [name, options] : outputs) {
        SCOPED_TRACE(name);
        const std::string dir = ScratchDir(std::string("stream-out-") + name);
        const TOutputOptions o = Repeatable(options);

        EngineEvents fileEvents;
        TFFEngine fileEngine;
        fileEvents.Attach(fileEngine);
        const int f = fileEngine.AddTask(Media("av.mkv"), static_cast<const TInputOptions*>(nullptr));
        ASSERT_TRUE(fileEngine.SetOutputFile(f, dir + "/" + name, &o)) << fileEngine.LastErrMsg();
        ExpectClean(RunOne(fileEvents, fileEngine));

        TMemoryStream out;
        EngineEvents events;
        TFFEngine engine;
        events.Attach(engine);
        const int t = engine.AddTask(Media("av.mkv"), static_cast<const TInputOptions*>(nullptr));
        ASSERT_TRUE(engine.SetOutputStream(t, &out, &o, name)) << engine.LastErrMsg();
        EXPECT_FALSE(engine.Task(t)->OutputFile(0).has_file);
        ExpectClean(RunOne(events, engine));

        const std::vector<uint8_t> expected = FileBytes(dir + "/" + name);
        ASSERT_GT(expected.size(), 10000u);
        EXPECT_TRUE(out.Bytes() == expected);
        // Nothing went to a file of the stream's name.
        EXPECT_FALSE(std::filesystem::exists(StreamFileName(&out, name)));
    }
}

TEST_F(HostStreamTest, WhatCannotGoThroughAStreamIsRefused)
{
    TFFEngine engine;
    // Bytes that are no media: no task, and the stream's name in the message.
    TMemoryStream noise(std::vector<uint8_t>(4096, 0x5a));
    EXPECT_EQ(engine.AddTask(&noise, "noise.avi", nullptr), -1);
    EXPECT_EQ(engine.TasksCount(), 0);
    EXPECT_EQ(engine.LastErrMsg().rfind(StreamFileName(&noise, "noise.avi") + ": ", 0), 0u) << engine.LastErrMsg();

    // Without a stream the name opens nothing either.
    EXPECT_EQ(engine.AddTask(nullptr, "none.avi", nullptr), -1);
    EXPECT_EQ(engine.TasksCount(), 0);
    EXPECT_NE(engine.LastErrMsg(), "");

    // Image sequences open a file per picture: nothing would reach the stream.
    const int t = engine.AddTask(Media("av.mkv"), static_cast<const TInputOptions*>(nullptr));
    ASSERT_EQ(t, 0) << engine.LastErrMsg();
    TMemoryStream out;
    TOutputOptions pictures;
    pictures.VideoCodec = "png";
    EXPECT_FALSE(engine.SetOutputStream(t, &out, &pictures, "frame%03d.png"));
    EXPECT_EQ(engine.LastErrMsg(), StreamFileName(&out, "frame%03d.png") +
                                       ": the format 'image2' writes files of its own, not into a stream");
    EXPECT_EQ(engine.Task(t)->nb_output_files(), 0);
}

// A stream that stops taking bytes, by refusing or by throwing, ends the
// task with the failure, as a full disk does; the run goes on to its end.
TEST_F(HostStreamTest, AStreamThatStopsTakingBytesFailsTheTask)
{
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "refuses");
        FullStream full(20000, throws);
        EngineEvents events;
        TFFEngine engine;
        events.Attach(engine);
        const int t = engine.AddTask(Media("av.mkv"), static_cast<const TInputOptions*>(nullptr));
        const TOutputOptions o = AviOptions();
        ASSERT_TRUE(engine.SetOutputStream(t, &full, &o, "full.avi")) << engine.LastErrMsg();
        const TTerminateInfo end = RunOne(events, engine);
        EXPECT_TRUE(end.Exception);
        EXPECT_FALSE(end.Finished);
        EXPECT_NE(end.ExceptionMsg.find("I/O error"), std::string::npos) << end.ExceptionMsg;
        EXPECT_TRUE(engine.Terminated());
    }
}

}  // namespace
