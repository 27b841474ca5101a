/*
 * Detects speech by frame energy. write() stores samples in a ring and keeps a running total of
 * active frames; read() judges whole frames in order, tracks the open segment in begin_ and copies
 * its audio out through pending_. Positions count up from start() and are reduced to ring slots on
 * access. Both rings hold a limited past, so reads must keep pace with writes. After flush(),
 * reading on closes an open segment and then reports the end.
 */
#include "w_vad_def.h"

#include "wkx_str.h"
#include "wkx_vad_api.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace WKX {

VadInst::VadInst() : params_(VadCfg::instance()) { sid_[0] = '\0'; }

VadInst::~VadInst()
{
    if (out_)
        std::fclose(out_);
}

void VadInst::start()
{
    written_ = 0;
    begin_ = -1;
    cursor_ = pending_ = energyFrames_ = 0;
    started_ = 1;
    // No frame count equals -1, so no end is pending until flush() is called.
    flushFrames_ = -1;
    // The first frame adds to the total in the last slot, so that slot must be zero.
    std::memset(count_, 0, sizeof count_);
    energyText_.clear();
    segments_.clear();
    WKX_LOG(INFO) << "start" << " | Success, Inst param: " << params_.to_string();
    if (params_.get_wvad_param_isLogVadFileOut()) {
        char head[32];
        std::snprintf(head, sizeof head, "out_%x_", (unsigned)std::rand());
        const std::string name = head + path_file_stem(sid_);
        if (out_)
            std::fclose(out_);
        out_ = std::fopen(name.c_str(), "ab");
        if (!out_)
            WKX_LOG(ERROR) << "start" << " | open file " << name << " failed";
    }
}

void VadInst::stop()
{
    if (params_.get_wvad_param_isDebugOn()) {
        if (FILE* f = std::fopen("vad_debug.txt", "ab")) {
            std::string line = std::string(sid_) + "|vad:";
            for (int32_t v : segments_)
                line += std::to_string(v) + " ";
            line += "|energy:" + energyText_ + "\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }
    if (out_) {
        std::fclose(out_);
        out_ = nullptr;
    }
    // Parameters set on the instance last until here; the next session starts from the shared
    // block again.
    params_ = VadCfg::instance();
    started_ = 0;
}

void VadInst::write(const int16_t* samples, int nBytes)
{
    int64_t n = nBytes / 2;
    // Frame by frame: each frame's energy is taken as it becomes whole, so
    // no write is too long for the ring's energies.
    while (n > 0) {
        const int64_t inFrame = written_ % kFrame;
        // Takes no more than completes the current frame. If kFrame is 160, writing 200 samples
        // after 100 takes 60 first and 140 next.
        const int64_t take = n < kFrame - inFrame ? n : kFrame - inFrame;
        int16_t* dst = ring_ + written_ % kRing;
        std::memcpy(dst, samples, (size_t)take * sizeof(int16_t));
        samples += take;
        n -= take;
        written_ += take;
        if (written_ / kFrame > energyFrames_) {
            const int64_t k = energyFrames_;
            const int16_t* s = ring_ + (k * kFrame) % kRing;
            int64_t sum = 0;
            for (int i = 0; i < kFrame; ++i)
                sum += (int64_t)s[i] * s[i];
            // A frame of zeros gives minus infinity, which no threshold lies below, so it counts
            // as inactive.
            const float e = std::log((float)sum / 160.0f);
            if (params_.get_wvad_param_isDebugOn()) {
                char t[32];
                std::snprintf(t, sizeof t, "%.1f ", (double)e);
                energyText_ += t;
            }
            const int32_t isActive = e > (float)params_.get_wvad_param_nEnergyThreshold() ? 1 : 0;
            // A running total, not a flag: the difference of two slots gives the active frames
            // between them.
            count_[k % kRingFrames] = isActive + count_[(k + kRingFrames - 1) % kRingFrames];
            energyFrames_ = k + 1;
        }
    }
}

// The division drops an unfinished last frame from the end mark.
void VadInst::flush() { flushFrames_ = written_ / kFrame; }

int64_t VadInst::active(int64_t f, int64_t w) const
{
    // For f = 12 and w = 10 this subtracts total 2 from total 12, leaving frames 3 to 12. The
    // clamp avoids a negative slot.
    const int64_t from = f - w > 0 ? f - w : 0;
    return count_[f % kRingFrames] - count_[from % kRingFrames];
}

// Returns 0 outside speech, 1 at a beginning, 2 inside and 3 at an end. The end frame itself is
// still queued for copying.
int VadInst::judge(int64_t f)
{
    cursor_ = f + 1;
    if (begin_ >= 0) {
        const int64_t gap = params_.get_wvad_param_nEndGap();
        const bool quiet = f > gap && active(f, gap) == 0;
        pending_ = 1;
        if (!quiet && f != flushFrames_ - 1)
            return 2;
        if (params_.get_wvad_param_isDebugOn()) {
            segments_.push_back((int32_t)begin_);
            segments_.push_back((int32_t)f);
        }
        begin_ = -1;
        return 3;
    }
    // Speech begins once at least 6 frames of the window are active, so a short click does not
    // open a segment.
    if (active(f, 10) <= 5)
        return 0;
    pending_ = f < kLead ? f : (int64_t)kLead;
    begin_ = f < kLead ? 0 : f - kLead;
    return 1;
}

int VadInst::copy_pending(char* dst, int room)
{
    if (pending_ <= 0 || room <= 320)
        return 0;
    int k = 0;
    // The comparison is strict: 640 bytes of room take one frame, 641 take two. The rest stays
    // pending for the next read.
    while (pending_ > 0 && (k + 1) * 320 < room) {
        const int64_t frame = cursor_ - pending_;
        std::memcpy(dst + 320 * k, ring_ + (frame * kFrame) % kRing, 320);
        --pending_;
        ++k;
    }
    return 320 * k;
}

void VadInst::read(char* buf, int bufBytes, int* outBytes, WkxVadStatus* status)
{
    status->nBeginFrame = -1;
    status->nStatus = 0;
    int n = copy_pending(buf, bufBytes);
    if (n > 0)
        status->nStatus = 2;
    // Uses the same room limit as copy_pending, so no frame is judged while older ones wait;
    // judge() would overwrite pending_.
    while (cursor_ < written_ / kFrame && n + 320 < bufBytes) {
        const int64_t f = cursor_;
        const int result = judge(f);
        const int copied = copy_pending(buf + n, bufBytes - n);
        if (copied > 0) {
            // The last copied frame decides the status, but nBeginFrame survives: a begin followed
            // by inner frames reads as status 2 with the begin frame set.
            status->nStatus = result;
            if (result == 1)
                status->nBeginFrame = (int32_t)begin_;
            else if (result == 3)
                status->nBeginFrame = (int32_t)f;
            n += copied;
        }
    }
    *outBytes = n;
    // Reached when nothing was copied and the flushed frames are used up. An open segment is
    // closed with 3; the following read then gives 4.
    if (status->nStatus == 0 && cursor_ == flushFrames_) {
        if (begin_ >= 0) {
            if (params_.get_wvad_param_isDebugOn()) {
                segments_.push_back((int32_t)begin_);
                segments_.push_back((int32_t)cursor_);
            }
            begin_ = -1;
            status->nStatus = 3;
        } else {
            status->nStatus = 4;
        }
    }
    if (params_.get_wvad_param_isLogVadFileOut() && out_ && n > 0)
        std::fwrite(buf, 1, (size_t)n, out_);
}

} // namespace WKX
