/*
 * Gives each output a hidden temporary name in its own folder and, once the task finished, moves
 * that file into place under the output's name through platform::PlaceWholeFile; a failed move
 * clears FFinished and reports through Fatal.
 */
#include "engine/setup/output_names.h"

#include "engine/custom_ffmpeg.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

#include <atomic>
#include <climits>
#include <unistd.h>

namespace vexa {

std::string TemporaryOutputName(const std::string& fileName)
{
    // One counter per process, atomic so that outputs named at once on several threads still get
    // distinct numbers.
    static std::atomic<unsigned> serial{0};
    const std::string suffix =
        "." + platform::HostName() + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".part";
    std::string name = platform::ExtractFileName(fileName);
    // Within the file system's limit on a name; what is cut is only a hint.
    const size_t room = NAME_MAX - 1 - suffix.size();
    if (name.size() > room)
        name.resize(room);
    const size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    return folder + "." + name + suffix;
}

bool TCustomFFmpeg::PlaceFinishedOutput(const TOutputFile& of)
{
    const std::string failure = platform::PlaceWholeFile(of.temp_name, of.file_name, FOutputNaming == onRenameOver);
    if (failure.empty())
        return true;
    FFinished.store(false);
    Fatal(failure);
    return false;
}

}  // namespace vexa
