#pragma once
// One file converted the way a user converts it: the format chosen in the
// pickers, their entries at the format's defaults unless a test picks others,
// the job list's records, the engine to the end on this thread.
#include "catalogue/preset_pickers.h"
#include "engine/custom_ffmpeg.h"
#include "engine/records.h"

#include <functional>
#include <string>

namespace vexa::test {

struct TJobConversion {
    std::string stage;    // "set-up", "run" or "ok"
    std::string message;  // why it stopped short of "ok"
    std::string output;   // the output file
    bool ranAsStages = false;
};

struct TUserChoices {
    // Other picker entries, chosen before the file is added.
    std::function<void(catalogue::TPresetPickers&)> pickers;
    // name=value lines that decide over the preset (a command line's --option).
    std::string options;
    // Sees every progress event, ten a second at most.
    std::function<void(const TProgressInfo&)> progress;
    // Stages or one loop; by default the engine chooses.
    TStageMode stages = smAuto;
};

TJobConversion ConvertAsAUser(int key, const std::string& input, const std::string& folder,
                              const TUserChoices& choices = {});

}  // namespace vexa::test
