#pragma once
// Where the application lives and keeps its files.
#include <string>

namespace vexa::platform {

// Folder of the running executable, without a trailing "/".
std::string ApplicationFolder();

// The application folder followed by "LibAV": where bundled media libraries go.
std::string LibraryFolder();

// True when the executable in appFolder belongs to an installed layout:
// <prefix>/bin beside <prefix>/share/vexa.
bool IsInstalled(const std::string& appFolder);

// A file the program ships (such as sounds/ring001.wav): beside the
// executable in a build or an unpacked folder, else in the installed
// layout's data folder. When neither exists, the name beside the executable,
// so that a message names the expected place.
std::string DataFile(const std::string& name);
std::string DataFile(const std::string& appFolder, const std::string& name);

// Where an installed program's documents lie (README.md.gz, copyright,
// changelog.gz): <prefix>/share/doc/vexa, whether it exists or not.
std::string DocumentFolder();

// The folder of the settings files: the executable's folder when the user may
// write there and the program is not an installed one (root may write to
// /usr/bin, which is no place for them); else $XDG_CONFIG_HOME/vexa (default
// ~/.config/vexa).
std::string SettingsFolder(const std::string& appFolder);
// Full name of a settings file in SettingsFolder(ApplicationFolder()), which
// is created on demand.
std::string SettingsFile(const std::string& name);

// This machine's name ("host" when it has none).
std::string HostName();

// The user's home folder.
std::string HomeFolder();

// Creates a folder with every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
bool DirectoryExists(const std::string& path);
bool FileExists(const std::string& path);
// A pipe, a device or a socket: what is read from it is gone, and a read
// may wait for ever.
bool IsPipeOrDevice(const std::string& path);
// Where an existing file lives: its device and inode; all zero when there
// is no such file.
struct TFileId {
    unsigned long long device = 0, inode = 0;
    bool Exists() const { return device != 0 || inode != 0; }
    auto operator<=>(const TFileId&) const = default;
};
TFileId FileId(const std::string& path);
// Both names lead to one existing file (links and other spellings included).
bool SameFile(const std::string& a, const std::string& b);
// Size of a file in bytes, -1 when it cannot be read.
long long FileSize(const std::string& path);

std::string ExtractFileDir(const std::string& path);   // "/a/b.avi" -> "/a"
std::string ExtractFileName(const std::string& path);  // "/a/b.avi" -> "b.avi"
std::string ExtractFileExt(const std::string& path);   // "/a/b.avi" -> ".avi"
std::string IncludeTrailingPathDelimiter(const std::string& path);

}  // namespace vexa::platform
