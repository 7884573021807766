// Batches split over runs and machines: outputs that bear their name only
// when whole, folders, shares of a list and resumed runs.
#include "cli/batch.h"
#include "cli/cli.h"
#include "cli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vexa::clitest;
using vexa::cli::TShard;

namespace {

std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The environment the tests give: names missing are unset.
vexa::cli::TEnvironment Env(const std::map<std::string, std::string>& vars)
{
    return [vars](const char* name) -> const char* {
        const auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
}

}  // namespace

// SIGKILL gives the converter no chance to tidy up: what it was writing
// stays under a hidden temporary name, never the output's; a re-run with
// --skip-existing converts exactly the jobs not done and deletes what the
// killed run left.
TEST(CliBatch, AKilledRunLeavesNoFileUnderTheOutputNameAndResumes)
{
    const fs::path dir = Scratch("killed");
    const fs::path in = dir / "in", out = dir / "out";
    fs::create_directories(in);
    fs::copy_file(kMedia + "/av.mp4", in / "a.mp4");
    fs::copy_file(LongSource(), in / "b.avi");
    fs::copy_file(kMedia + "/av.mp4", in / "c.mp4");
    const std::vector<std::string> args{"convert",  "--json",   "--skip-existing", "--size",
                                        "1280*720", "--output", out.string(),      in.string()};
    // Killed at b's first progress, a second or so before it ends.
    const CliRun killed = Cli(
        args,
        [](const std::string& line) {
            return line.find("\"event\":\"progress\"") != std::string::npos && line.find("b.avi") != std::string::npos;
        },
        SIGKILL);
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out;
    // a finished; b was being written, and c's file was opened for its task.
    std::vector<std::string> left = Names(out);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.back(), "a.avi");
    left.pop_back();
    ASSERT_EQ(left.size(), 2u) << killed.out;
    EXPECT_EQ(left[0].rfind(".b.avi.", 0), 0u) << left[0];
    EXPECT_EQ(left[1].rfind(".c.avi.", 0), 0u) << left[1];
    for (const std::string& name : left)
        EXPECT_TRUE(name.ends_with(".part")) << name;

    // Another host's temporary file may still be written: it stays.
    const std::string elsewhere = ".d.avi.elsewhere-1-1.part";
    std::ofstream(out / elsewhere) << "being written";
    const CliRun resumed = Cli(args);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(Names(out), (std::vector<std::string>{elsewhere, "a.avi", "b.avi", "c.avi"}));
    EXPECT_EQ(Count(resumed.out, "\"event\":\"skipped\""), 1) << resumed.out;                  // a
    EXPECT_EQ(Count(resumed.out, "\"finished\":true,\"exception\":false"), 3) << resumed.out;  // b, c, the run
    EXPECT_NE(resumed.out.find("\"event\":\"summary\""), std::string::npos);
    EXPECT_NEAR(Seconds(out / "b.avi"), 20.0, 0.5);
    EXPECT_NEAR(Seconds(out / "c.avi"), 2.0, 0.5);
}

// Folders give their files in name order, sub-folders only when asked;
// a file there that is no media is left out without failing the run.
TEST(CliBatch, FoldersExpandToTheirMediaFiles)
{
    const fs::path dir = Scratch("folders");
    const fs::path in = dir / "in";
    fs::create_directories(in / "sub");
    fs::copy_file(kMedia + "/av.mp4", in / "b.mp4");
    fs::copy_file(kMedia + "/av.mp4", in / "a.mp4");
    fs::copy_file(kMedia + "/av.mp4", in / "sub" / "c.mp4");
    std::ofstream(in / "notes.txt") << "no media";
    std::ofstream(in / ".a.avi.host-1-1.part") << "being written";

    const CliRun flat = Cli({"convert", "--option", "t=0.3", "--output", (dir / "flat").string(), in.string()});
    ASSERT_EQ(flat.status, 0) << flat.err;
    EXPECT_LT(flat.out.find("] a.mp4: finished"), flat.out.find("] b.mp4: finished")) << flat.out;
    EXPECT_EQ(Names(dir / "flat"), (std::vector<std::string>{"a.avi", "b.avi"}));

    const CliRun deep =
        Cli({"convert", "--recursive", "--option", "t=0.3", "--output", (dir / "deep").string(), in.string()});
    ASSERT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(Names(dir / "deep"), (std::vector<std::string>{"a.avi", "b.avi", "c.avi"}));
}

// Without --skip-existing outputs get free names, also among the jobs of one
// run that are not written yet; with it a job whose plain name exists is
// left alone and the rest converts.
TEST(CliBatch, SkipExistingConvertsOnlyWhatIsMissing)
{
    const fs::path dir = Scratch("skip");
    const fs::path out = dir / "out";
    const std::string a = kMedia + "/av.mp4", b = kMedia + "/av.avi", c = kMedia + "/中文视频文件.mp4";
    const CliRun numbered = Cli({"convert", "--option", "t=0.3", "--output", out.string(), a, b, c});
    ASSERT_EQ(numbered.status, 0) << numbered.err;
    EXPECT_EQ(Names(out), (std::vector<std::string>{"av.avi", "av_1.avi", "中文视频文件.avi"}));
    fs::remove(out / "中文视频文件.avi");
    fs::remove(out / "av_1.avi");

    const CliRun resumed =
        Cli({"convert", "--json", "--skip-existing", "--option", "t=0.3", "--output", out.string(), a, c});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(Count(resumed.out, "\"event\":\"skipped\""), 1) << resumed.out;
    EXPECT_EQ(Count(resumed.out, "\"event\":\"end\",\"task\":0,"), 1) << resumed.out;
    EXPECT_NE(resumed.out.find("\"present\":1,"), std::string::npos) << resumed.out;
    EXPECT_EQ(Names(out), (std::vector<std::string>{"av.avi", "中文视频文件.avi"}));
    EXPECT_EQ(Cli({"convert", "--skip-existing", "--overwrite", a}).status, 2);
}

// Overwriting replaces what an earlier run left, never a file of this run:
// not the input itself when the output folder is the input's, whatever its
// spelling, and not the output of another job whose input has the same
// name (a camera's folders are full of those). --skip-existing names them
// the same way, so a second run finds both.
TEST(CliBatch, OverwritingNeverReplacesAnInputOrAnotherJobsOutput)
{
    const fs::path dir = Scratch("own-input");
    const fs::path clip = dir / "clip.avi";
    fs::copy_file(kMedia + "/av.avi", clip);
    const auto clipSize = fs::file_size(clip);
    for (const fs::path& folder : {dir, dir / ".." / dir.filename()}) {
        const CliRun run = Cli({"convert", "--overwrite", "--option", "t=0.3", "--output", folder.string(),
                                (folder / "clip.avi").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(fs::file_size(clip), clipSize);
        EXPECT_TRUE(fs::exists(dir / "clip_1.avi"));
    }

    const fs::path camera = dir / "DCIM", out = dir / "out";
    fs::create_directories(camera / "100CAM");
    fs::create_directories(camera / "101CAM");
    fs::copy_file(kMedia + "/av.mp4", camera / "100CAM" / "IMG_0001.mp4");
    fs::copy_file(kMedia + "/av.avi", camera / "101CAM" / "IMG_0001.mp4");
    const std::vector<std::string> both{(camera / "100CAM" / "IMG_0001.mp4").string(),
                                        (camera / "101CAM" / "IMG_0001.mp4").string()};
    for (const char* mode : {"--overwrite", "--skip-existing"}) {
        SCOPED_TRACE(mode);
        fs::remove_all(out);
        std::vector<std::string> args{"convert", "--json", mode, "--option", "t=0.3", "--output", out.string()};
        args.insert(args.end(), both.begin(), both.end());
        const CliRun run = Cli(args);
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        EXPECT_NE(run.out.find("\"finished\":2,"), std::string::npos) << run.out;
        EXPECT_EQ(Names(out), (std::vector<std::string>{"IMG_0001.avi", "IMG_0001_1.avi"}));
    }
    std::vector<std::string> again{"convert", "--json", "--skip-existing", "--option", "t=0.3", "--output",
                                   out.string()};
    again.insert(again.end(), both.begin(), both.end());
    const CliRun rerun = Cli(again);
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_NE(rerun.out.find("\"present\":2,"), std::string::npos) << rerun.out;
    EXPECT_EQ(Names(out), (std::vector<std::string>{"IMG_0001.avi", "IMG_0001_1.avi"}));
}

// Every shard count splits a list so that each name is taken exactly once,
// whatever order the names came in.
TEST(CliBatch, ShardsCoverAListExactlyOnce)
{
    std::vector<std::string> list;
    for (int i = 0; i < 23; ++i)
        list.push_back("clip" + std::to_string((i * 7) % 23) + ".mp4");
    for (int n : {1, 2, 3, 7}) {
        std::multiset<std::string> taken;
        for (int i = 1; i <= n; ++i) {
            std::vector<std::string> share = list;
            vexa::cli::KeepShard(share, TShard{i, n}, [](const std::string& s) -> const std::string& { return s; });
            EXPECT_GE(share.size(), list.size() / n);
            EXPECT_LE(share.size(), list.size() / n + 1);
            taken.insert(share.begin(), share.end());
        }
        EXPECT_EQ(taken, std::multiset<std::string>(list.begin(), list.end())) << n << " shards";
    }
}

TEST(CliBatch, ShardFromTheCommandLineOrTheScheduler)
{
    using Vars = std::map<std::string, std::string>;
    struct Case {
        std::string text;
        int count;
        Vars env;
        int index, of;  // expected; 0 when refused
    };
    const Case cases[] = {
        {"2/3", 0, {}, 2, 3},
        {"3/3", 3, {}, 3, 3},
        {"auto", 0, {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 1, 4},
        // --array=1-4: counted from the array's first task.
        {"auto",
         0,
         {{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
         4,
         4},
        // --array=10-16:3 runs tasks 10, 13 and 16.
        {"auto",
         0,
         {{"SLURM_ARRAY_TASK_ID", "13"},
          {"SLURM_ARRAY_TASK_MIN", "10"},
          {"SLURM_ARRAY_TASK_STEP", "3"},
          {"SLURM_ARRAY_TASK_COUNT", "3"}},
         2,
         3},
        {"auto", 0, {{"JOB_COMPLETION_INDEX", "0"}, {"VEXA_SHARD_COUNT", "5"}}, 1, 5},
        {"auto", 5, {{"JOB_COMPLETION_INDEX", "4"}}, 5, 5},
        {"auto", 0, {{"JOB_COMPLETION_INDEX", "4"}}, 0, 0},  // how many shards?
        {"auto", 0, {{"JOB_COMPLETION_INDEX", "5"}, {"VEXA_SHARD_COUNT", "5"}}, 0, 0},
        {"auto", 0, {}, 0, 0},
        {"0/3", 0, {}, 0, 0},
        {"4/3", 0, {}, 0, 0},
        {"2/3", 4, {}, 0, 0},
        {"2", 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.env.size()));
        if (c.index == 0) {
            EXPECT_THROW(vexa::cli::ParseShard(c.text, c.count, Env(c.env)), vexa::cli::UsageError);
            continue;
        }
        const TShard s = vexa::cli::ParseShard(c.text, c.count, Env(c.env));
        EXPECT_EQ(s.index, c.index);
        EXPECT_EQ(s.count, c.of);
    }
}

// The converter reads its share from a Slurm array task's environment: of
// seven names sorted, the second of three shares is the 2nd and the 5th.
TEST(CliBatch, ASlurmArrayTaskTakesItsShare)
{
    const fs::path dir = Scratch("slurm-share");
    std::vector<std::string> args{"convert", "--shard", "auto", "--json", "--output", dir.string()};
    for (const char* name : {"g", "c", "a", "e", "b", "f", "d"})
        args.push_back((dir / (std::string(name) + ".mp4")).string());
    ::setenv("SLURM_ARRAY_TASK_ID", "2", 1);
    ::setenv("SLURM_ARRAY_TASK_MIN", "1", 1);
    ::setenv("SLURM_ARRAY_TASK_COUNT", "3", 1);
    const CliRun r = Cli(args);
    ::unsetenv("SLURM_ARRAY_TASK_ID");
    ::unsetenv("SLURM_ARRAY_TASK_MIN");
    ::unsetenv("SLURM_ARRAY_TASK_COUNT");
    EXPECT_EQ(r.status, 1);  // none of them exists: each of the share is named
    EXPECT_EQ(Count(r.err, ": no such file"), 2) << r.err;
    for (const char* name : {"b.mp4", "e.mp4"})
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"shard\":\"2/3\""), std::string::npos) << r.out;
}

// A finished job's task is gone before long: ten times the jobs take about
// the same memory (it grew by about a megabyte a job when every task stayed).
TEST(CliBatch, MemoryStaysFlatOverALongBatch)
{
    const fs::path dir = Scratch("memory");
    long peak[2] = {};
    const int jobs[2] = {50, 500};
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> args{
            "convert", "--threads", "2", "--option", "t=0.1", "--output", (dir / std::to_string(jobs[k])).string()};
        args.insert(args.end(), static_cast<size_t>(jobs[k]), kMedia + "/av.mp4");
        const CliRun r = Cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        peak[k] = r.maxRssKb;
    }
    EXPECT_LT(peak[1], peak[0] * 1.2) << peak[0] << " KB for 50 jobs, " << peak[1] << " KB for 500";
    fs::remove_all(dir);
}
