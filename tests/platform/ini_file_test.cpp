/*
 * Tests IniFile, which reads and writes values by section and key in a single file. Each test gets
 * a fresh folder named after itself; Put writes raw bytes and Get reads them back, so the tests
 * check both the API results and the exact file content. Cases cover names matched in any letter
 * case, updates made in place, byte order marks, two objects on one file, a garbage file and a
 * folder that cannot be written.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using vexa::platform::IniFile;
namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named after the current test, and it is wiped first, so each test starts
        // with no file.
        dir_ = fs::path(VEXA_TEST_BINARY_DIR) / "ini" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "option.ini").string();
    }
    // Binary mode keeps \r\n and arbitrary bytes exactly as written.
    void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string Get() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
    std::string path_;
};

}  // namespace

TEST_F(IniFileTest, MissingFileGivesDefaultAndFirstWriteCreatesIt)
{
    IniFile ini(path_);
    EXPECT_FALSE(ini.Exists());
    EXPECT_EQ(ini.ReadString("OutPath", "OutPath", "Error"), "Error");
    // The first write creates the file.
    ASSERT_TRUE(ini.WriteString("OutPath", "OutPath", "/home/u/Vexa视频软件/输出"));
    EXPECT_TRUE(ini.Exists());
    EXPECT_EQ(ini.ReadString("OutPath", "OutPath", "Error"), "/home/u/Vexa视频软件/输出");
    // A new file holds only the section header and the key line, each ending in \n.
    EXPECT_EQ(Get(), "[OutPath]\nOutPath=/home/u/Vexa视频软件/输出\n");
}

TEST_F(IniFileTest, CaseFreeNamesBlanksAndEmptyValues)
{
    // The file has CRLF endings, a comment line, and blanks around the key and its value.
    Put("; settings\r\n[options]\r\n  thread_count = 4 \r\nAfter_Done=\r\n[Skin]\r\nSetSkin=2\r\n");
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("Options", "Thread_Count", "Error"), "4");
    EXPECT_EQ(ini.ReadString("OPTIONS", "THREAD_COUNT", "Error"), "4");
    EXPECT_EQ(ini.ReadString("Options", "After_Done", "Error"), "Error");  // empty counts as missing
    EXPECT_EQ(ini.ReadString("Options", "SetSkin", "Error"), "Error");     // key of another section
    EXPECT_EQ(ini.ReadString("skin", "setskin", "Error"), "2");
}

TEST_F(IniFileTest, WritesReplaceInPlaceAndKeepOtherLines)
{
    Put("# kept comment\n[Options]\nThread_Count=0\nstray line\n\n[Skin]\nSetSkin=1\n");
    IniFile ini(path_);
    // The key is replaced on its own line and takes the spelling the caller passed.
    ASSERT_TRUE(ini.WriteString("options", "THREAD_COUNT", "3"));
    // A new key goes at the end of its section, before the blank line that ends it.
    ASSERT_TRUE(ini.WriteString("Options", "After_Done", "2"));
    // A new section is added at the end of the file after a blank line.
    ASSERT_TRUE(ini.WriteString("SnapShot", "Picture", "PNG"));
    EXPECT_EQ(Get(), "# kept comment\n[Options]\nTHREAD_COUNT=3\nstray line\nAfter_Done=2\n\n"
                     "[Skin]\nSetSkin=1\n\n[SnapShot]\nPicture=PNG\n");
}

TEST_F(IniFileTest, AWriteKeepsTheByteOrderMarkAndWhatOtherLinesMean)
{
    // The second text came from fuzzing: after the first mark another one
    // hides "[options]", so "key==B" belongs to no section; a write that
    // dropped the first mark made that line the key of [Options].
    const std::string bom = "\xEF\xBB\xBF";
    const std::string texts[] = {
        bom + "[Options]\r\nkey=1\r\n[Skin]\r\nSetSkin=2\r\n",
        bom + bom + "[options]\r\nkey==B\n[ Options ]\nkey=1\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Put(text);
        IniFile ini(path_);
        // Read before the write, so the check below holds even for the text with no [Skin]
        // section.
        const std::string skin = ini.ReadString("Skin", "SetSkin", "Error");
        EXPECT_EQ(ini.ReadString("Options", "key", "Error"), "1");
        ASSERT_TRUE(ini.WriteString("Options", "key", "D:/输出"));
        EXPECT_EQ(ini.ReadString("Options", "key", "Error"), "D:/输出");
        EXPECT_EQ(ini.ReadString("Skin", "SetSkin", "Error"), skin);
        // The file must still begin with the byte order mark after the write.
        EXPECT_EQ(Get().rfind(bom, 0), 0u);
    }
}

TEST_F(IniFileTest, TwoObjectsOnOneFileSeeEachOthersWrites)
{
    // A read through one object sees a write made through the other.
    IniFile a(path_), b(path_);
    ASSERT_TRUE(a.WriteString("Options", "Show_Preview", "1"));
    EXPECT_EQ(b.ReadString("Options", "Show_Preview", "Error"), "1");
    ASSERT_TRUE(b.WriteString("Options", "Show_Preview", "0"));
    EXPECT_EQ(a.ReadString("Options", "Show_Preview", "Error"), "0");
}

TEST_F(IniFileTest, GarbageFileReadsAsEmptyAndIsRepairedEntryByEntry)
{
    std::string junk;
    // 512 fixed bytes that form no valid section.
    for (int i = 0; i < 512; ++i)
        junk += static_cast<char>((i * 73 + 11) % 256);
    Put(junk);
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("Skin", "SetSkin", "Error"), "Error");
    ASSERT_TRUE(ini.WriteString("Skin", "SetSkin", "0"));
    EXPECT_EQ(ini.ReadString("Skin", "SetSkin", "Error"), "0");
    ASSERT_TRUE(ini.WriteString("Options", "After_Done", "0"));
    // The second write keeps the entry made by the first.
    EXPECT_EQ(ini.ReadString("Skin", "SetSkin", "Error"), "0");
    EXPECT_EQ(ini.ReadString("Options", "After_Done", "Error"), "0");
}

TEST_F(IniFileTest, UnwritableFolderFailsAndLeavesNothing)
{
    IniFile ini((dir_ / "no-such-folder" / "option.ini").string());
    EXPECT_FALSE(ini.WriteString("Skin", "SetSkin", "0"));
    // The failed write leaves nothing that a later read can find.
    EXPECT_EQ(ini.ReadString("Skin", "SetSkin", "Error"), "Error");
}
