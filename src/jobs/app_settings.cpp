/*
 * Reads and writes the program's settings in one ini file: the output and snapshot folders, the
 * skin, the conversion options and the snapshot picture type. A value the file lacks reads back as
 * kMissing, so a stored "Error" counts as missing too. Most missing or unusable values are written
 * back as their defaults, so the file holds them on the next start. Loading a folder also creates
 * it on disk.
 */
#include "jobs/app_settings.h"

#include "platform/paths.h"

#include <string_view>

namespace vexa::app {

namespace {

constexpr const char* kMissing = "Error";

// The single-digit choice 0..count-1, or -1.
int Choice(const std::string& text, int count)
{
    // Only one character from '0' up to count-1 is accepted: with count 4, "3" gives 3, while "4",
    // "03" and "" give -1.
    if (text.size() != 1 || text[0] < '0' || text[0] >= '0' + count)
        return -1;
    return text[0] - '0';
}

}  // namespace

TSettingsLocation DefaultSettingsLocation()
{
    return {platform::SettingsFile("option.ini"), platform::HomeFolder()};
}

std::string DefaultOutputFolder(const std::string& home)
{
    return home + "/Vexa视频软件/输出";
}

std::string DefaultSnapshotFolder(const std::string& home)
{
    return home + "/Vexa视频软件/快照";
}

TAppSettings::TAppSettings(TSettingsLocation location) : location_(std::move(location)), ini_(location_.IniPath) {}

std::string TAppSettings::Read(const char* section, const char* key)
{
    return ini_.ReadString(section, key, kMissing);
}

std::string TAppSettings::LoadFolder(const char* section, const char* key, const std::string& fallback)
{
    // Without an ini the read is skipped. The folder is created either way, and only a missing
    // value is written, so a stored path is never rewritten.
    const std::string stored = ini_.Exists() ? Read(section, key) : kMissing;
    const std::string folder = stored != kMissing ? stored : fallback;
    platform::ForceDirectories(folder);
    if (stored == kMissing)
        ini_.WriteString(section, key, folder);
    return folder;
}

int TAppSettings::OptionChoice(const char* key, int count, const char* fallback)
{
    const int v = Choice(Read("Options", key), count);
    // An unusable value is replaced by the fallback in the file, yet -1 is still returned, so the
    // caller keeps what it had.
    if (v < 0)
        ini_.WriteString("Options", key, fallback);
    return v;
}

std::string TAppSettings::LoadOutputFolder()
{
    return LoadFolder("OutPath", "OutPath", DefaultOutputFolder(location_.HomeFolder));
}

bool TAppSettings::SaveOutputFolder(const std::string& folder)
{
    // A folder that does not exist is refused, and the ini is left unchanged.
    return platform::DirectoryExists(folder) && ini_.WriteString("OutPath", "OutPath", folder);
}

int TAppSettings::LoadSkin()
{
    // Any unusable value falls back to the first skin instead of stopping the
    // start-up half way.
    const int index = Choice(Read("Skin", "SetSkin"), kSkinCount);
    if (index >= 0)
        return index;
    // The fallback is written back so that the next start reads a valid index.
    SaveSkin(0);
    return 0;
}

void TAppSettings::SaveSkin(int index)
{
    ini_.WriteString("Skin", "SetSkin", std::to_string(index));
}

TConversionOptions TAppSettings::ReadConversionOptions()
{
    TConversionOptions options;
    // A first start writes the default of each of the five options and returns the defaults
    // without reading them.
    if (!ini_.Exists()) {
        ini_.WriteString("Options", "Thread_Count", "0");
        ini_.WriteString("Options", "After_Done", "0");
        ini_.WriteString("Options", "Show_Preview", "0");
        ini_.WriteString("Options", "Thread_Priority", "3");
        ini_.WriteString("Options", "Overwrite_File", "1");
        return options;
    }

    const std::string count = Read("Options", "Thread_Count");
    if (count == kMissing) {
        ini_.WriteString("Options", "Thread_Count", "0");
    } else if (count.size() <= 2 && count.find_first_not_of("0123456789") == std::string::npos) {
        // The saved count is put back; "0" (never chosen) keeps the first entry.
        const int n = std::stoi(count);
        // Only 1 to 19 are taken: "12" gives 12, while "25" or "0" leave the default, and such
        // values stay in the file.
        if (n >= 1 && n <= 19)
            options.ThreadCount = n;
    }

    if (const int v = OptionChoice("After_Done", 4, "0"); v >= 0)
        options.AfterDone = static_cast<TAfterDone>(v);
    if (const int v = OptionChoice("Thread_Priority", 4, "3"); v >= 0)
        options.ThreadPriority = static_cast<TThreadPriorityChoice>(v);
    if (const int v = OptionChoice("Overwrite_File", 2, "1"); v >= 0)
        options.OverwriteFile = v == 0;
    if (const int v = OptionChoice("Show_Preview", 2, "0"); v >= 0)
        options.ShowPreview = v == 1;
    return options;
}

void TAppSettings::WriteConversionOptions(const TConversionOptions& options)
{
    ini_.WriteString("Options", "Thread_Count", std::to_string(options.ThreadCount));
    ini_.WriteString("Options", "After_Done", std::to_string(static_cast<int>(options.AfterDone)));
    ini_.WriteString("Options", "Show_Preview", options.ShowPreview ? "1" : "0");
    ini_.WriteString("Options", "Thread_Priority", std::to_string(static_cast<int>(options.ThreadPriority)));
    ini_.WriteString("Options", "Overwrite_File", options.OverwriteFile ? "0" : "1");
}

std::string TAppSettings::LoadSnapshotFolder()
{
    return LoadFolder("SnapShot", "Dir", DefaultSnapshotFolder(location_.HomeFolder));
}

void TAppSettings::SaveSnapshotFolder(const std::string& folder)
{
    ini_.WriteString("SnapShot", "Dir", folder);
}

std::string TAppSettings::LoadSnapshotPicture()
{
    if (ini_.Exists()) {
        const std::string stored = Read("SnapShot", "Picture");
        // Only these four exact upper-case names count. Anything else, or a missing ini, becomes
        // BMP in the file.
        for (const char* type : {"BMP", "JPG", "GIF", "PNG"})
            if (stored == type)
                return stored;
    }
    SaveSnapshotPicture("BMP");
    return "BMP";
}

void TAppSettings::SaveSnapshotPicture(const std::string& type)
{
    ini_.WriteString("SnapShot", "Picture", type);
}

}  // namespace vexa::app
