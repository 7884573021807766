#pragma once
// Owning handles for library objects. Each deleter calls through the entry
// table, so no path (exceptions included) leaks or frees by hand.
#include "media/av_entries.h"
#include "media/codec_lock.h"
#include "media/unicode_protocol.h"

#include <memory>

namespace vexa {

// A deleter that calls a free entry of the table. Most free functions take
// the address of the pointer (and null it); the others take the pointer.
template <auto Entry>
struct FreeByAddress {
    template <typename T>
    void operator()(T* p) const
    {
        (AV.*Entry)(&p);
    }
};
template <auto Entry>
struct FreeByValue {
    template <typename T>
    void operator()(T* p) const
    {
        (AV.*Entry)(p);
    }
};

// Codec contexts close under the codec lock; inputs may have been opened
// through the unicode file protocol, outputs own an I/O context.
struct CodecContextDeleter {
    void operator()(AVCodecContext* p) const { FreeCodecContext(&p); }
};
struct InputContextDeleter {
    void operator()(AVFormatContext* p) const { CloseInputFile(&p); }
};
struct OutputContextDeleter {
    void operator()(AVFormatContext* p) const
    {
        CloseOutputIO(p);
        AV.avformat_free_context(p);
    }
};

using FramePtr = std::unique_ptr<AVFrame, FreeByAddress<&TAVEntries::av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, FreeByAddress<&TAVEntries::av_packet_free>>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, FreeByAddress<&TAVEntries::avcodec_parameters_free>>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, FreeByValue<&TAVEntries::sws_freeContext>>;
using SwrPtr = std::unique_ptr<SwrContext, FreeByAddress<&TAVEntries::swr_free>>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FreeByAddress<&TAVEntries::avfilter_graph_free>>;
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, FreeByAddress<&TAVEntries::avfilter_inout_free>>;
using BsfPtr = std::unique_ptr<AVBSFContext, FreeByAddress<&TAVEntries::av_bsf_free>>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, FreeByValue<&TAVEntries::av_audio_fifo_free>>;
using DictPtr = std::unique_ptr<AVDictionary, FreeByAddress<&TAVEntries::av_dict_free>>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, FreeByAddress<&TAVEntries::av_buffer_pool_uninit>>;
using RDFTPtr = std::unique_ptr<RDFTContext, FreeByValue<&TAVEntries::av_rdft_end>>;
template <typename T>
using AVMemPtr = std::unique_ptr<T, FreeByValue<&TAVEntries::av_free>>;

}  // namespace vexa
