/*
 * Works out where the executable, its shipped data, its documents and its settings lie, and offers
 * stat-based checks and string splitting of paths. ApplicationFolder reads /proc/self/exe, and
 * IsInstalled, DataFile, DocumentFolder and SettingsFolder all derive their places from that
 * folder joined with the relative layouts kDataFolderFromBin and kDocFolderFromBin through Beside.
 * SettingsFile creates its folder with ForceDirectories before it returns a name. The path helpers
 * treat paths as '/'-separated strings and never touch the filesystem.
 */
#include "platform/paths.h"

#include "build_info.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa::platform {

std::string ApplicationFolder()
{
    char buf[PATH_MAX + 1];
    // readlink does not end the buffer with a terminator, so the string is built from the returned
    // length n; on failure (-1) or an empty result the folder is ".".
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return ".";
    return ExtractFileDir(std::string(buf, static_cast<size_t>(n)));
}

std::string LibraryFolder()
{
    return ApplicationFolder() + "/LibAV";
}

std::string HostName()
{
    char host[HOST_NAME_MAX + 1] = {};
    // The zero-filled buffer and the size one short keep a terminator even when the name is cut;
    // an empty name also gives "host".
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        return "host";
    return host;
}

std::string HomeFolder()
{
    // HOME wins when set and non-empty, then the password entry's folder, then "/tmp".
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

namespace {

// "/usr/bin" and "../share/vexa" give "/usr/share/vexa".
std::string Beside(const std::string& appFolder, const char* relative)
{
    // lexically_normal folds ".." as text, without asking the filesystem, so a symlinked bin
    // folder is not followed.
    return (std::filesystem::path(appFolder) / relative).lexically_normal().string();
}

}  // namespace

bool IsInstalled(const std::string& appFolder)
{
    return DirectoryExists(Beside(appFolder, kDataFolderFromBin));
}

std::string DataFile(const std::string& name)
{
    return DataFile(ApplicationFolder(), name);
}

std::string DataFile(const std::string& appFolder, const std::string& name)
{
    const std::string beside = appFolder + "/" + name;
    // A file beside the executable wins even in an installed layout.
    if (FileExists(beside))
        return beside;
    const std::string installed = Beside(appFolder, kDataFolderFromBin) + "/" + name;
    return FileExists(installed) ? installed : beside;
}

std::string DocumentFolder()
{
    return Beside(ApplicationFolder(), kDocFolderFromBin);
}

std::string SettingsFolder(const std::string& appFolder)
{
    // access asks with the real user's rights; an installed layout never keeps settings beside the
    // executable, even when it is writable.
    if (!IsInstalled(appFolder) && ::access(appFolder.c_str(), W_OK) == 0)
        return appFolder;
    // XDG: a relative value is to be ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/vexa";
    return HomeFolder() + "/.config/vexa";
}

std::string SettingsFile(const std::string& name)
{
    const std::string dir = SettingsFolder(ApplicationFolder());
    ForceDirectories(dir);
    return dir + "/" + name;
}

bool DirectoryExists(const std::string& path)
{
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    // True for anything that is not a folder, pipes and devices included.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsPipeOrDevice(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 &&
           (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode));
}

TFileId FileId(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return {};
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

bool SameFile(const std::string& a, const std::string& b)
{
    const TFileId id = FileId(a);
    // Two missing names both give the all-zero id, so the Exists check keeps them from matching.
    return id.Exists() && id == FileId(b);
}

long long FileSize(const std::string& path)
{
    struct stat st {};
    // A folder also gives -1.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

bool ForceDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    if (DirectoryExists(path))
        return true;
    std::string p = path;
    // "/a/b//" becomes "/a/b"; "/" stays, as at least one character is kept.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.find_last_of('/');
    // Parents are made first by recursion; slash > 0 stops at the root, so "/a/b" recurses into
    // "/a", whose slash is at 0, and "/a" is made directly.
    if (slash != std::string::npos && slash > 0 && !ForceDirectories(p.substr(0, slash)))
        return false;
    // EEXIST (someone else made it, or a file has that name) is settled by DirectoryExists, so a
    // plain file there gives false.
    if (::mkdir(p.c_str(), 0777) == 0 || errno == EEXIST)
        return DirectoryExists(p);
    return false;
}

std::string ExtractFileDir(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    // "/a" gives "/", while "a" (no slash) gives an empty string.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string ExtractFileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& path)
{
    const std::string name = ExtractFileName(path);
    const size_t dot = name.find_last_of('.');
    // The dot is sought in the name only and is kept: "x.tar.gz" gives ".gz", "/a.b/c" gives "".
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    if (!path.empty() && path.back() == '/')
        return path;
    return path + "/";
}

}  // namespace vexa::platform
