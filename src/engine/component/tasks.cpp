// Building tasks: input and output records turned into option calls in
// their fixed order, and opening the inputs and outputs (files or streams).
#include "engine/component/engine.h"

#include "engine/component/output_fields.h"
#include "engine/options/option_values.h"
#include "platform/error.h"

#include <exception>

namespace vexa {

namespace {

// Returns a pointer into the list for the first pair with that name, or null. The pointer lasts
// only until the list grows or loses an element.
std::string* Find(std::vector<std::pair<std::string, std::string>>& list, const std::string& name)
{
    for (auto& [n, v] : list)
        if (n == name)
            return &v;
    return nullptr;
}

}  // namespace

TFFmpeg* TCustomFFEngine::TaskWithRoom(int ATaskIndex, bool forOutput)
{
    TFFmpeg* task = FFFmpegList.Get(ATaskIndex);
    const int used = forOutput ? task->nb_output_files() : task->nb_input_files();
    // Inputs and outputs are counted separately against the one MaxFiles limit; when the limit is
    // reached, the engine's error text is set and null is returned.
    if (used < task->MaxFiles())
        return task;
    SetLastErrMsg(Format(forOutput ? "max output files %d reached" : "max input files %d reached", task->MaxFiles()));
    return nullptr;
}

void TCustomFFEngine::ApplyExtOptions(TFFmpeg& task, const std::string& text, bool forInput)
{
    for (const auto& [rawName, value] : ParseExtOptions(text)) {
        const std::string name = LowerCase(rawName);
        // These names are left for later steps: new-stream lines, presets and filters are given by
        // SetOutputTo and ApplyNewStreamOptions from the codec defaults list.
        if (OneOf(name, {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vfilters", "vf"}))
            continue;
        // For outputs, codec and size lines also come from that list; for inputs they go straight
        // to the task.
        if (!forInput && OneOf(name, {"acodec", "vcodec", "scodec", "s"}))
            continue;
        task.SetOption(name, value);
    }
}

void TCustomFFEngine::ConnectTask(TFFmpeg& task)
{
    // Routes the task's callbacks into the engine's event methods. The custom hook is connected
    // per output, in SetOutputTo, only when its record asks for it.
    task.FOnPreviewBitmap = [this](TCustomFFmpeg* t, const std::shared_ptr<const platform::Bitmap>& b, int fn,
                                   int64_t pts) { DoPreviewBitmap(t, b, fn, pts); };
    task.FOnEncoded = [this](TCustomFFmpeg* t) { DoEncoded(t); };
    task.FOnProgress = [this](TCustomFFmpeg* t, int fi, int fn, int fps, float q, float br, int64_t size, int64_t cur,
                              int64_t total) { DoProgress(t, fi, fn, fps, q, br, size, cur, total); };
    task.FOnTerminate = [this](TCustomFFmpeg* t) { DoTerminate(t); };
}

bool TCustomFFEngine::OpenTaskInput(TFFmpeg& task, const std::string& AFileName, TStream* AStream,
                                    const TInputOptions* AOptions)
{
    // The new input takes the next free slot; its options are stored under that slot before the
    // input opens.
    const int slot = task.nb_input_files();
    if (AOptions) {
        TInputOptions copy = *AOptions;
        if (copy.FileName.empty())
            copy.FileName = AFileName;
        task.StoreInputOptions(slot, copy);
        ApplyExtOptions(task, copy.ExtOptions, true);
        if (!copy.FileFormat.empty())
            task.SetFileFormat(copy.FileFormat);
        // TimeStart is always given, even when it is kNoTimestamp, while ProgramID is given only
        // from 0 up.
        task.SetStartTime(copy.TimeStart);
        if (copy.ProgramID >= 0)
            task.SetProgramID(copy.ProgramID);
    } else {
        task.ResetInputOptions(slot);
    }
    // On failure the stored options of the slot are reset and the task's error text becomes the
    // engine's.
    if (!task.OpenInput(AFileName, AStream)) {
        task.ResetInputOptions(slot);
        SetLastErrMsg(task.LastErrMsg());
        return false;
    }
    task.AttachProbe(slot);
    return true;
}

int TCustomFFEngine::AddTask(const std::string& AFileName, const TInputOptions* AOptions)
{
    return AddTaskFrom(AFileName, nullptr, AOptions);
}

int TCustomFFEngine::AddTaskFrom(const std::string& AFileName, TStream* AStream, const TInputOptions* AOptions)
{
    CheckWorking("AddTask");
    try {
        // Preview hooks follow the engine's flags at the moment the task is added. When the input
        // fails to open, the unique_ptr destroys the task, and -1 is returned without a list
        // index.
        auto task = std::make_unique<TFFmpeg>(FCustomMaxFiles);
        task->SetVerbose(FVerbose);
        task->SetOutputNaming(FOutputNaming);
        task->SetPostHooks(
            static_cast<TPostHooks>((FPreview.load() ? phPreview : 0) | (FPreviewBitmap.load() ? phBitmap : 0)));
        if (!OpenTaskInput(*task, AFileName, AStream, AOptions))
            return -1;
        ConnectTask(*task);
        // The list's index for the task is the handle the other calls take as ATaskIndex.
        return FFFmpegList.Add(std::move(task));
    } catch (const std::exception& e) {
        SetLastErrMsg(e.what());
        return -1;
    }
}

int TCustomFFEngine::AddTask(const std::string& AFileName, const std::string& AExtOptions)
{
    const TInputOptions options = InputOptionsFromText(AExtOptions);
    return AddTask(AFileName, &options);
}

int TCustomFFEngine::AddTask(TStream* AStream, const std::string& APrivateData, const TInputOptions* AOptions)
{
    return AddTaskFrom(StreamFileName(AStream, APrivateData), AStream, AOptions);
}

bool TCustomFFEngine::AddInputFile(int ATaskIndex, const std::string& AFileName, const TInputOptions* AOptions)
{
    CheckWorking("AddInputFile");
    TFFmpeg* found = TaskWithRoom(ATaskIndex, false);
    if (!found)
        return false;
    TFFmpeg& task = *found;
    // The slot is read before the try, so the exception path can reset exactly the options that
    // OpenTaskInput stored.
    const int slot = task.nb_input_files();
    try {
        return OpenTaskInput(task, AFileName, nullptr, AOptions);
    } catch (const std::exception& e) {
        task.ResetInputOptions(slot);
        SetLastErrMsg(e.what());
        return false;
    }
}

bool TCustomFFEngine::AddInputFile(int ATaskIndex, const std::string& AFileName, const std::string& AExtOptions)
{
    const TInputOptions options = InputOptionsFromText(AExtOptions);
    return AddInputFile(ATaskIndex, AFileName, &options);
}

void TCustomFFEngine::BuildCodecDefaults(TOptionList& list, const TOutputOptions& o)
{
    list.clear();
    // The list starts with one def_<name> entry per codec field, holding the record's value.
    for (const TCodecField& f : kCodecFields)
        list.emplace_back(std::string("def_") + f.name, o.*f.member);
    // Each later line with a value whose name (vfilters read as vf) is a codec field fills its
    // def_ entry if that is empty and adds a plain entry. From "vcodec=a" then "vcodec=b" on an
    // empty record come def_vcodec=a and the entries vcodec=a and vcodec=b, in line order.
    for (const auto& [rawName, value] : ParseExtOptions(o.ExtOptions)) {
        const std::string name = CodecFieldName(LowerCase(rawName));
        std::string* def = Find(list, "def_" + name);
        if (value.empty() || !def)
            continue;
        if (def->empty())
            *def = value;
        list.emplace_back(name, value);
    }
}

void TCustomFFEngine::ApplyTarget(TFFmpeg& task, const TOutputOptions& o)
{
    // Only VCD, SVCD and DVD targets reach the task; any other type gives nothing, and a norm that
    // is neither PAL nor NTSC is passed as "auto".
    const char* type = o.TargetType == ttVCD    ? "vcd"
                       : o.TargetType == ttSVCD ? "svcd"
                       : o.TargetType == ttDVD  ? "dvd"
                                                : nullptr;
    if (!type)
        return;
    const char* norm = o.NormType == ntPAL ? "pal" : o.NormType == ntNTSC ? "ntsc" : "auto";
    task.ApplyTarget(type, norm, o.NormDefault == ntPAL ? "pal" : "ntsc");
}

void TCustomFFEngine::ApplyOutputOptions(TFFmpeg& task, const TOutputOptions& o)
{
    ApplyOutputFields(task, o);
    const TStreamInfo& info = o.Info;
    // Year and track are given only above 0, and the text fields only when not empty.
    if (info.Year > 0)
        task.AddMetadata("year", std::to_string(info.Year));
    if (info.Track > 0)
        task.AddMetadata("track", std::to_string(info.Track));
    const std::pair<const char*, const std::string*> texts[] = {
        {"title", &info.Title},     {"author", &info.Author}, {"copyright", &info.Copyright},
        {"comment", &info.Comment}, {"album", &info.Album},   {"genre", &info.Genre}};
    for (const auto& [key, value] : texts)
        if (!value->empty())
            task.AddMetadata(key, *value);
}

void TCustomFFEngine::ApplyNewStreamOptions(TFFmpeg& task, const std::string& text, TOptionList& list)
{
    // take uses the first plain entry of that name that is still left and erases it, so each new
    // stream gets the next entry; when none is left, the def_ value is used, if not empty. With
    // entries vcodec=a and vcodec=b, the first newvideo gets a, the second b, and a third falls
    // back to def_vcodec=a.
    auto take = [&task, &list](const std::string& name) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->first == name) {
                const std::string value = it->second;
                list.erase(it);
                task.SetOption(name, value);
                return;
            }
        }
        const std::string* def = Find(list, "def_" + name);
        if (def && !def->empty())
            task.SetOption(name, *def);
    };
    for (const auto& [rawName, value] : ParseExtOptions(text)) {
        const std::string name = LowerCase(rawName);
        if (name == "newaudio") {
            take("acodec");
            take("apre");
        } else if (name == "newvideo") {
            take("vcodec");
            take("vpre");
            take("s");
            take("vf");
        } else if (name == "newsubtitle") {
            take("scodec");
            take("spre");
        } else {
            // Other lines were given by ApplyExtOptions already.
            continue;
        }
        // The new-stream option itself goes in after the codec options taken for it.
        task.SetOption(name, value);
    }
}

bool TCustomFFEngine::SetOutputFile(int ATaskIndex, const std::string& AFileName, const TOutputOptions* AOptions)
{
    return SetOutputTo(ATaskIndex, AFileName, nullptr, AOptions);
}

bool TCustomFFEngine::SetOutputTo(int ATaskIndex, const std::string& AFileName, TStream* AStream,
                                  const TOutputOptions* AOptions)
{
    // Steps run in this order: store the record, build the codec defaults, target, codecs,
    // presets, the remaining ext lines, the record's fields and metadata, then size and filters,
    // the hook and join. The output then opens, and only after that do the new-stream lines go in.
    // Without a record, the slot's options are reset and join stays false.
    CheckWorking("SetOutputFile");
    TFFmpeg* found = TaskWithRoom(ATaskIndex, true);
    if (!found)
        return false;
    TFFmpeg& task = *found;
    const int slot = task.nb_output_files();
    try {
        TOptionList list;
        bool join = false;
        TOutputOptions copy;
        if (AOptions) {
            copy = *AOptions;
            if (copy.FileName.empty())
                copy.FileName = AFileName;
            task.StoreOutputOptions(slot, copy);
            BuildCodecDefaults(list, copy);
            ApplyTarget(task, copy);
            for (const char* kind : {"acodec", "vcodec", "scodec"}) {
                const std::string* v = Find(list, std::string("def_") + kind);
                if (v && !v->empty())
                    task.SetOption(kind, *v);
            }
            for (const char* pre : {"apre", "vpre", "spre"}) {
                const std::string* v = Find(list, std::string("def_") + pre);
                if (v && !v->empty())
                    task.ApplyPreset(pre, *v);
            }
            ApplyExtOptions(task, copy.ExtOptions, false);
            ApplyOutputOptions(task, copy);
            if (const std::string* s = Find(list, "def_s"); s && !s->empty())
                task.SetOption("s", *s);
            if (const std::string* vf = Find(list, "def_vf"); vf && !vf->empty())
                task.SetOption("vf", *vf);
            if (copy.CustomHook)
                task.FOnCustomHook = [this](TCustomFFmpeg* t, platform::Bitmap* b, int fn, int64_t pts, bool& update,
                                            bool& stop) { DoCustomHook(t, b, fn, pts, update, stop); };
            join = copy.Join;
        } else {
            task.ResetOutputOptions(slot);
        }
        // A failed open resets the slot's stored options after copying the task's error text.
        if (task.OpenOutput(AFileName, join, AStream) < 0) {
            SetLastErrMsg(task.LastErrMsg());
            task.ResetOutputOptions(slot);
            return false;
        }
        if (AOptions)
            ApplyNewStreamOptions(task, copy.ExtOptions, list);
        return true;
    } catch (const std::exception& e) {
        SetLastErrMsg(e.what());
        return false;
    }
}

bool TCustomFFEngine::SetOutputFile(int ATaskIndex, const std::string& AFileName, const std::string& AExtOptions)
{
    // The text is parsed first into a record, so its hook, join and time lines become record
    // fields.
    const TOutputOptions options = OutputOptionsFromText(AExtOptions);
    return SetOutputFile(ATaskIndex, AFileName, &options);
}

bool TCustomFFEngine::SetOutputStream(int ATaskIndex, TStream* AStream, const TOutputOptions* AOptions,
                                      const std::string& APrivateData)
{
    // The stream path checks and names itself like SetOutputFile, with the stream's name from
    // StreamFileName.
    return SetOutputTo(ATaskIndex, StreamFileName(AStream, APrivateData), AStream, AOptions);
}

}  // namespace vexa
