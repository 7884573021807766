/*
 * Writes and places whole files so that a name always holds either the old contents or the new.
 * The bytes go to a separate temporary file, are flushed with fsync, then renamed onto the target,
 * after which the containing folder is flushed so the rename itself survives a crash.
 * WriteFileAtomically makes its own temporary and raises vexa::Error, while PlaceWholeFile takes a
 * temporary the caller wrote, returns an error text instead and can refuse to replace an existing
 * name.
 */
#include "platform/atomic_file.h"

#include "platform/error.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa::platform {

namespace {

[[noreturn]] void RaiseErrno(const char* what, const std::string& path, int error)
{
    RaiseFmt("Cannot %s %s: %s", what, path.c_str(), std::strerror(error));
}

// Loops because write may store fewer bytes than asked; a return of zero counts as failure so the
// loop cannot spin forever.
bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A rename lives in the folder.
void SyncFolderOf(const std::string& path)
{
    const std::string folder = ExtractFileDir(path);
    // An empty folder means a name relative to the current directory; if the folder cannot be
    // opened the sync is skipped.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Link and unlink where the file system has no rename that keeps an
// existing name (network file systems).
int RenameIfFree(const char* from, const char* to)
{
    // RENAME_NOREPLACE fails with EEXIST on an existing target and that errno reaches the caller;
    // only the codes meaning the flag is unsupported fall through to link, which also refuses an
    // existing target, so neither way overwrites.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& bytes)
{
    // mkstemp replaces the six X characters in place, so temp then holds the real name; it sits
    // beside path, keeping the rename within one file system.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        RaiseErrno("write", path, errno);
    const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is saved before close can change it; the close's own error is reported only when
    // writing and fsync both succeeded.
    const int error = errno;
    if (::close(fd) != 0 || !ok) {
        const int reason = ok ? errno : error;
        ::unlink(temp.c_str());
        RaiseErrno("write", path, reason);
    }
    // mkstemp makes the file private; the list is as readable as any file
    // the user writes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp.c_str(), 0666 & ~mask);
    // On a failed rename the temporary is removed and the old file at path is left as it was.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temp.c_str());
        RaiseErrno("write", path, reason);
    }
    SyncFolderOf(path);
}

std::string PlaceWholeFile(const std::string& temp, const std::string& path, bool replace)
{
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return temp + ": " + std::strerror(errno);
    struct stat st {};
    // EINVAL: a file system that keeps nothing to flush.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    // Read right after fsync, before fstat and close can overwrite errno.
    const int syncError = errno;
    const bool sized = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!synced)
        return temp + ": " + std::strerror(syncError);
    // A zero size is refused, so an empty write never takes the name.
    if (!sized || st.st_size <= 0)
        return path + ": the written file is empty";
    // With replace false, an existing file makes RenameIfFree fail with EEXIST, which gives the
    // "kept" message below.
    const int r = replace ? ::rename(temp.c_str(), path.c_str()) : RenameIfFree(temp.c_str(), path.c_str());
    if (r != 0)
        return errno == EEXIST ? path + ": written by another run meanwhile; that file is kept"
                               : path + ": " + std::strerror(errno);
    SyncFolderOf(path);
    return {};
}

std::string ReadWholeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        RaiseErrno("read", path, errno);
    std::string bytes;
    char buf[65536];
    // Reads 64 KiB at a time until read returns zero; EINTR retries, other errors close the
    // descriptor before raising.
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int reason = errno;
            ::close(fd);
            RaiseErrno("read", path, reason);
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace vexa::platform
