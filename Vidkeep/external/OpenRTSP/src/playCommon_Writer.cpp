// The RTSP client's MP4 writer: one track per received stream, RTP hint tracks, and the frames
// copied as they come (no decoding). The file is opened by this run alone (O_EXCL, O_NOFOLLOW) and
// removed again when it got no media sample.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavutil/opt.h>
}

#include "KolderRoot.h"
#include "Recorder/Logger.h"
#include "playCommonState.h"

namespace openrtsp
{
// The MP4 writer.
struct QtOut
{
    AVFormatContext* oc = nullptr;
    int fd = -1;
    std::string path;       // on this machine; "" for standard output
    bool created = false;   // the file was made by this run (only then is it ever removed)
    bool headerWritten = false;
    bool failed = false;
    std::deque<AVPacket*> pending;  // packets held until every stream has its parameter sets
    unsigned samplesWritten = 0;
};
std::unique_ptr<QtOut> qtOut;

int writerWrite(void* opaque, uint8_t* buf, int size)
{
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size)
    {
        const ssize_t n = write(fd, buf + done, static_cast<size_t>(size - done));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

int64_t writerSeek(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE)
    {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t r = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : r;
}

// Opens the output file and prepares one track per received subsession. The header is written
// when the first packets are there (parameter sets missing from the description are taken from
// the stream first). Returns "" or the reason of a failure.
std::string createWriter()
{
    auto out = std::make_unique<QtOut>();
    if (strcmp(outputFileName, "stdout") == 0)
    {
        // The MP4 index is written at the end and the sizes patched in: a pipe cannot take it.
        if (lseek(STDOUT_FILENO, 0, SEEK_CUR) < 0)
            return "standard output is not a seekable file";
        out->fd = dup(STDOUT_FILENO);
    }
    else
    {
        out->path = KolderRoot::Path(outputFileName);
        // A file or a link planted at the (predictable) name is never written through.
        out->fd = open(out->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // The message names the file ("stdout" without -F); the reason is the system's.
        if (out->fd < 0)
            return strerror(errno);
        out->created = true;
    }
    const char* format = generateMP4Format ? "mp4" : "mov";
    int err = avformat_alloc_output_context2(&out->oc, nullptr, format, nullptr);
    if (err < 0 || !out->oc)
    {
        close(out->fd);
        if (out->created)
            unlink(out->path.c_str());
        return avErrorText(err);
    }
    const int bufSize = static_cast<int>(std::min<unsigned>(std::max<unsigned>(fileSinkBufferSize, 4096), 16u << 20));
    unsigned char* buf = static_cast<unsigned char*>(av_malloc(static_cast<size_t>(bufSize)));
    out->oc->pb = avio_alloc_context(buf, bufSize, 1, &out->fd, nullptr, writerWrite, writerSeek);
    out->oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    out->oc->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
    for (MediaSubsession& sub : session)
    {
        if (!sub.taken)
            continue;
        const AVStream* in = ourClient->streams[sub.streamIndex];
        AVStream* st = avformat_new_stream(out->oc, nullptr);
        avcodec_parameters_copy(st->codecpar, in->codecpar);
        st->codecpar->codec_tag = 0;
        st->time_base = in->time_base;
        sub.outIndex = st->index;
        if (in->codecpar->extradata_size == 0)
        {
            const AVBitStreamFilter* f = av_bsf_get_by_name("extract_extradata");
            bool supported = false;
            for (const AVCodecID* id = f ? f->codec_ids : nullptr; id && *id != AV_CODEC_ID_NONE; ++id)
                supported |= *id == in->codecpar->codec_id;
            AVBSFContext* bsf = nullptr;
            if (supported && av_bsf_alloc(f, &bsf) == 0)
            {
                avcodec_parameters_copy(bsf->par_in, in->codecpar);
                bsf->time_base_in = in->time_base;
                if (av_bsf_init(bsf) == 0)
                    sub.bsf = bsf;
                else
                    av_bsf_free(&bsf);
            }
        }
    }
    if (generateHintTracks)
        av_opt_set(out->oc->priv_data, "movflags", "+rtphint", 0);
    qtOut = std::move(out);
    return "";
}

bool writerExists()
{
    return qtOut != nullptr;
}

unsigned writerActiveSubsessions()
{
    unsigned n = 0;
    for (const MediaSubsession& sub : session)
        n += sub.taken ? 1 : 0;
    return n;
}

// Video sizes and rates the camera did not state in the stream come from -w, -h and -f.
void completeTrackParameters()
{
    for (MediaSubsession& sub : session)
    {
        if (!sub.taken)
            continue;
        const AVStream* in = ourClient->streams[sub.streamIndex];
        AVStream* st = qtOut->oc->streams[sub.outIndex];
        if (st->codecpar->extradata_size == 0 && in->codecpar->extradata_size > 0)
        {
            st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(in->codecpar->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
            memcpy(st->codecpar->extradata, in->codecpar->extradata, static_cast<size_t>(in->codecpar->extradata_size));
            st->codecpar->extradata_size = in->codecpar->extradata_size;
        }
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (st->codecpar->width <= 0)
            st->codecpar->width = in->codecpar->width > 0 ? in->codecpar->width : movieWidth;
        if (st->codecpar->height <= 0)
            st->codecpar->height = in->codecpar->height > 0 ? in->codecpar->height : movieHeight;
        const AVRational rate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : AVRational{static_cast<int>(movieFPS), 1};
        if (rate.num > 0)
            st->avg_frame_rate = rate;
    }
}

// A failed write ends the recording. The writer is in the middle of a packet here (and its callers
// hold pointers into it and into the session), so the shutdown sequence, which frees both, runs
// from the event loop once this packet's step has returned; until then nothing more is written.
void writerFail(const std::string& why)
{
    if (qtOut->failed)
        return;
    qtOut->failed = true;
    envPrintf("Failed to write the MP4 file: %s\n", why.c_str());
    QUELO_LOG(1, "Failed to write the MP4 file: %s", why.c_str());
    shutdownSoon();
}

// One frame time of the stream, in its time base.
int64_t frameStep(const MediaSubsession& sub)
{
    const AVStream* in = ourClient->streams[sub.streamIndex];
    AVRational rate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{static_cast<int>(movieFPS), 1};
    if (rate.num <= 0)
        return 1;
    const int64_t step = av_rescale_q(1, av_inv_q(rate), in->time_base);
    return step > 0 ? step : 1;
}

void writeTimed(MediaSubsession& sub, AVPacket* pkt);

// Gives a frame its time and writes it. libavformat hands over the first frame of a session
// without one (the stream's clock starts with the next): it is held and placed one frame time
// before the next, so the first key frame is never lost.
void writeOne(MediaSubsession& sub, AVPacket* pkt)
{
    if (pkt->dts == AV_NOPTS_VALUE)
        pkt->dts = pkt->pts;
    if (pkt->pts == AV_NOPTS_VALUE)
        pkt->pts = pkt->dts;
    if (pkt->dts == AV_NOPTS_VALUE)
    {
        if (sub.lastInDts == AV_NOPTS_VALUE)
        {
            if (!sub.held)
                sub.held = av_packet_clone(pkt);
            return;
        }
        pkt->pts = pkt->dts = sub.lastInDts + sub.lastStep;
    }
    else
    {
        if (sub.lastInDts != AV_NOPTS_VALUE && pkt->dts + sub.shift < sub.lastInDts)
        {
            // The stream's clock started again (a replay starts it from the play range): the file
            // goes on where it stands.
            sub.shift = sub.lastInDts + sub.lastStep - pkt->dts;
        }
        pkt->dts += sub.shift;
        pkt->pts += sub.shift;
    }
    if (sub.held)
    {
        AVPacket* held = sub.held;
        sub.held = nullptr;
        held->pts = held->dts = pkt->dts - frameStep(sub);
        writeTimed(sub, held);
        av_packet_free(&held);
    }
    if (!qtOut->failed)
        writeTimed(sub, pkt);
}

// Writes a frame whose time is set (in the stream's time base, continued across replays).
void writeTimed(MediaSubsession& sub, AVPacket* pkt)
{
    if (sub.lastInDts != AV_NOPTS_VALUE && pkt->dts > sub.lastInDts)
        sub.lastStep = pkt->dts - sub.lastInDts;
    sub.lastInDts = pkt->dts;
    const AVStream* in = ourClient->streams[sub.streamIndex];
    AVStream* st = qtOut->oc->streams[sub.outIndex];
    av_packet_rescale_ts(pkt, in->time_base, st->time_base);
    if (sub.lastDts != AV_NOPTS_VALUE && pkt->dts <= sub.lastDts)
        pkt->dts = sub.lastDts + 1;
    if (pkt->pts < pkt->dts)
        pkt->pts = pkt->dts;
    sub.lastDts = pkt->dts;
    pkt->stream_index = sub.outIndex;
    pkt->pos = -1;
    const int err = av_interleaved_write_frame(qtOut->oc, pkt);
    if (err < 0)
        writerFail(avErrorText(err));
    else
        ++qtOut->samplesWritten;
}

bool writeHeader()
{
    completeTrackParameters();
    const int err = avformat_write_header(qtOut->oc, nullptr);
    if (err < 0)
    {
        writerFail(avErrorText(err));
        return false;
    }
    qtOut->headerWritten = true;
    return true;
}

void flushPending()
{
    while (!qtOut->pending.empty())
    {
        AVPacket* p = qtOut->pending.front();
        qtOut->pending.pop_front();
        for (MediaSubsession& sub : session)
            if (sub.taken && sub.streamIndex == p->stream_index && !qtOut->failed)
                writeOne(sub, p);
        av_packet_free(&p);
    }
}

// Takes a packet of a received subsession into the file.
void writerAddPacket(MediaSubsession& sub, AVPacket* pkt)
{
    if (!qtOut || qtOut->failed)
        return;
    const AVStream* in = ourClient->streams[sub.streamIndex];
    if (!sub.started && in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(pkt->flags & AV_PKT_FLAG_KEY))
        return;  // nothing before the first key frame can be decoded
    sub.started = true;
    if (sub.bsf)
    {
        AVBSFContext* bsf = static_cast<AVBSFContext*>(sub.bsf);
        AVPacket* probe = av_packet_clone(pkt);
        if (probe && av_bsf_send_packet(bsf, probe) == 0)
        {
            while (av_bsf_receive_packet(bsf, probe) == 0)
            {
                size_t size = 0;
                const uint8_t* extradata = av_packet_get_side_data(probe, AV_PKT_DATA_NEW_EXTRADATA, &size);
                if (extradata && size > 0 && !qtOut->headerWritten)
                {
                    AVCodecParameters* par = qtOut->oc->streams[sub.outIndex]->codecpar;
                    uint8_t* copy = size <= INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE
                                        ? static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE))
                                        : nullptr;
                    if (copy)
                    {
                        memcpy(copy, extradata, size);
                        av_freep(&par->extradata);
                        par->extradata = copy;
                        par->extradata_size = static_cast<int>(size);
                    }
                }
                av_packet_unref(probe);
            }
        }
        av_packet_free(&probe);
        if (qtOut->oc->streams[sub.outIndex]->codecpar->extradata_size > 0)
        {
            av_bsf_free(&bsf);
            sub.bsf = nullptr;
        }
    }
    if (!qtOut->headerWritten)
    {
        if (AVPacket* copy = av_packet_clone(pkt))
            qtOut->pending.push_back(copy);
        bool ready = true;
        for (const MediaSubsession& s : session)
            if (s.taken && s.bsf)
                ready = false;
        // A stream that never shows its parameter sets does not hold the others back for long.
        if ((ready || qtOut->pending.size() >= 256) && writeHeader())
            flushPending();
        return;
    }
    writeOne(sub, pkt);
}

// Completes the file. True when it holds at least one media sample and every write of it worked:
// a file cut short (a full or failing disk) has no index and no player opens it, so it counts as
// no recording at all and is removed.
bool closeWriter()
{
    if (!qtOut)
        return false;
    if (!qtOut->headerWritten && !qtOut->pending.empty() && !qtOut->failed && writeHeader())
        flushPending();
    for (AVPacket* p : qtOut->pending)
        av_packet_free(&p);
    qtOut->pending.clear();
    for (MediaSubsession& sub : session)
    {
        // A session that delivered a single frame: it starts the file.
        if (sub.held && qtOut->headerWritten && !qtOut->failed)
        {
            sub.held->pts = sub.held->dts = 0;
            writeTimed(sub, sub.held);
        }
        av_packet_free(&sub.held);
    }
    if (qtOut->headerWritten && !qtOut->failed)
    {
        const int err = av_write_trailer(qtOut->oc);
        if (err < 0)
            writerFail(avErrorText(err));
    }
    if (qtOut->oc->pb)
    {
        avio_flush(qtOut->oc->pb);
        if (qtOut->oc->pb->error < 0)
            writerFail(avErrorText(qtOut->oc->pb->error));
        av_freep(&qtOut->oc->pb->buffer);
        avio_context_free(&qtOut->oc->pb);
    }
    avformat_free_context(qtOut->oc);
    qtOut->oc = nullptr;
    for (MediaSubsession& sub : session)
    {
        AVBSFContext* bsf = static_cast<AVBSFContext*>(sub.bsf);
        av_bsf_free(&bsf);
        sub.bsf = nullptr;
    }
    if (qtOut->fd >= 0 && close(qtOut->fd) != 0)
        writerFail(strerror(errno));
    const bool gotMedia = qtOut->samplesWritten > 0 && qtOut->headerWritten && !qtOut->failed;
    if (!gotMedia && qtOut->created)
        unlink(qtOut->path.c_str());
    const bool result = gotMedia;
    qtOut.reset();
    return result;
}
}  // namespace openrtsp
