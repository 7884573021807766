// The facts of an opened file copied for the player's probe: the probe reads
// the copy while the reading thread demultiplexes the file, so it neither
// opens the file a second time (a pipe would give it nothing, a device
// could not be opened twice) nor races the reader on its context.
#include "player/ff_play.h"

namespace vexa {

namespace {

bool CopyStream(AVFormatContext* to, const AVStream* from)
{
    AVStream* st = AV.avformat_new_stream(to, nullptr);
    if (!st || AV.avcodec_parameters_copy(st->codecpar, from->codecpar) < 0)
        return false;
    st->id = from->id;
    st->time_base = from->time_base;
    st->start_time = from->start_time;
    st->duration = from->duration;
    st->nb_frames = from->nb_frames;
    st->disposition = from->disposition;
    st->sample_aspect_ratio = from->sample_aspect_ratio;
    st->avg_frame_rate = from->avg_frame_rate;
    st->r_frame_rate = from->r_frame_rate;
    return AV.av_dict_copy(&st->metadata, from->metadata, 0) >= 0;
}

}  // namespace

FactsContextPtr CopyFileFacts(const AVFormatContext* ic)
{
    FactsContextPtr facts(AV.avformat_alloc_context());
    if (!facts)
        return nullptr;
    AVFormatContext* f = facts.get();
    // The demuxer's description is static data of the library; without its
    // private state and I/O the copy can be read but never demultiplexed.
    f->iformat = ic->iformat;
    if (ic->url && !(f->url = AV.av_strdup(ic->url)))
        return nullptr;
    f->start_time = ic->start_time;
    f->duration = ic->duration;
    f->bit_rate = ic->bit_rate;
    if (AV.av_dict_copy(&f->metadata, ic->metadata, 0) < 0)
        return nullptr;
    for (unsigned i = 0; i < ic->nb_streams; i++)
        if (!CopyStream(f, ic->streams[i]))
            return nullptr;
    for (unsigned p = 0; p < ic->nb_programs; p++) {
        const AVProgram* from = ic->programs[p];
        AVProgram* program = AV.av_new_program(f, from->id);
        if (!program || AV.av_dict_copy(&program->metadata, from->metadata, 0) < 0)
            return nullptr;
        for (unsigned k = 0; k < from->nb_stream_indexes; k++)
            AV.av_program_add_stream_index(f, from->id, from->stream_index[k]);
    }
    return facts;
}

}  // namespace vexa
