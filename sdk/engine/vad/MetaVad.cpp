// Model VAD instances: audio ring, features with deltas, network scores, the
// segments found and the two process-wide network slots (8 kHz, 16 kHz).
#include "MetaVad.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Instances hold their network too, so a slot unloaded or replaced while an
// instance still runs does not pull the network from under it.
std::shared_ptr<const VadNet> g_slots[2];
// Load and unload may run on other threads than create.
std::mutex g_slotLock;

// Copies the pointer under the lock, so the caller holds its own reference and the network
// outlives an unload that follows at once.
std::shared_ptr<const VadNet> slotNet(int rateFlag)
{
    std::lock_guard<std::mutex> guard(g_slotLock);
    return g_slots[rateFlag];
}

void setSlotNet(int rateFlag, std::shared_ptr<const VadNet> net)
{
    std::lock_guard<std::mutex> guard(g_slotLock);
    g_slots[rateFlag].swap(net);
    // The old network goes when net leaves, outside the lock.
}

// Slope of 13 values over two frames on either side, read at src and written 13 places later.
// Called with src 0 and then 13, it makes first and then second differences, so the order of the
// two calls matters. A value rising by 1 per frame gives 0.2 * 4 + 0.1 * 2 = 1.
void deltas(MetaVadInstance* v, int from, int to, int src)
{
    // The second modulo brings negative frame numbers into the ring: frame -7 lands in slot 93.
    auto slot = [](int f) { return ((f % META_VAD_FEATURES) + META_VAD_FEATURES) % META_VAD_FEATURES; };
    for (int t = from; t <= to; ++t) {
        float* out = v->feat[slot(t)] + src + 13;
        const float* p2 = v->feat[slot(t + 2)] + src;
        const float* m2 = v->feat[slot(t - 2)] + src;
        const float* p1 = v->feat[slot(t + 1)] + src;
        const float* m1 = v->feat[slot(t - 1)] + src;
        for (int i = 0; i < 13; ++i)
            out[i] = 0.2f * (p2[i] - m2[i]) + 0.1f * (p1[i] - m1[i]);
    }
}

// Loudness as the whole part of log10 of the variance, so a constant offset does not count.
// Samples are little-endian and an odd last byte is ignored. A square wave of +-2000 has variance
// 4000000 and gives 6; the largest possible result is 9.
int levelOf(const uint8_t* p, int bytes)
{
    const int n = bytes / 2;
    if (n == 0)
        return 0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (int16_t)(uint16_t)(p[2 * i] | (p[2 * i + 1] << 8));
    const double m = sum / n;
    double var = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = (int16_t)(uint16_t)(p[2 * i] | (p[2 * i + 1] << 8)) - m;
        var += d * d;
    }
    var /= n;
    return var < 0.5 ? 0 : (int)std::log10(var);
}

// Frames of the audio ring into static features; returns the frames made.
int takeFrames(MetaVadInstance* v, int made)
{
    // A frame is frameLen samples, twice as many bytes, but the read position moves on by frameLen
    // bytes. Frames of 20 ms therefore overlap by half and start every 10 ms.
    const uint32_t frameBytes = 2u * (uint32_t)v->frameLen;
    // Unsigned subtraction gives the unread bytes. The comparison is strict, so a frame that is
    // just complete waits for more audio.
    while (v->writeCount - v->readCount > frameBytes) {
        for (uint32_t i = 0; i < frameBytes; ++i)
            v->frame[i] = v->ring[(v->readCount + i) % META_VAD_RING_BYTES];
        int16_t s[320];
        for (int i = 0; i < v->frameLen; ++i)
            s[i] = (int16_t)(uint16_t)(v->frame[2 * i] | (v->frame[2 * i + 1] << 8));
        v->readCount += (uint32_t)v->frameLen;
        // Fills the 13 static values of the row; the other 26 come from deltas. featCount itself
        // is raised by the caller after scoring, hence the offset made.
        v->plp->compute(s, v->feat[(v->featCount + made) % META_VAD_FEATURES]);
        ++made;
    }
    return made;
}

}  // namespace

int MetaVadInit() { return 0; }

int MetaVadUninit() { return 0; }

int MetaVadLoadModel(int rateFlag, const void* image, size_t size)
{
    if (!image || size == 0)
        return -1;
    // An unknown rate flag loads nothing and still returns 0, here and in the unload.
    if (rateFlag != 0 && rateFlag != 1)
        return 0;
    std::shared_ptr<VadNet> net = VadNet::parse(static_cast<const uint8_t*>(image), size);
    // The shape must be 39 values by 5 frames, because MetaVadProcess fills netIn with exactly
    // that layout.
    if (!net || net->dim != META_VAD_DIM || net->frames != 2 * META_VAD_CONTEXT + 1)
        return -1;
    setSlotNet(rateFlag, std::move(net));
    return 0;
}

int MetaVadUnloadModel(int rateFlag)
{
    if (rateFlag != 0 && rateFlag != 1)
        return 0;
    // Declared outside the locked block so that a network freed here is destroyed after the lock
    // is released. An empty slot gives -1.
    std::shared_ptr<const VadNet> old;
    {
        std::lock_guard<std::mutex> guard(g_slotLock);
        old.swap(g_slots[rateFlag]);
    }
    return old ? 0 : -1;
}

int MetaVadCreate(MetaVadInstance** out, int rateFlag)
{
    if (!out)
        return META_VAD_ERR_NULL;
    if (rateFlag != 0 && rateFlag != 1)
        return META_VAD_ERR_RATE;
    // One read: the slot may be emptied by another thread right after it.
    std::shared_ptr<const VadNet> net = slotNet(rateFlag);
    // A model must be loaded for this rate before create; without one the caller gets the same
    // code as for a null argument.
    if (!net)
        return META_VAD_ERR_NULL;
    MetaVadInstance* v = new MetaVadInstance;
    v->frameLen = rateFlag ? 320 : 160;
    v->plp.reset(new PlpFrontEnd(v->frameLen, rateFlag ? 512 : 256, rateFlag ? 16000 : 8000));
    v->net = std::move(net);
    // Sized from the network this instance holds, so a later load into the slot does not affect
    // these buffers.
    v->work.assign(2 * v->net->workspace, 0.0f);
    v->netOut.assign(v->net->outputs, 0.0f);
    MetaVadReset(v);
    *out = v;
    return 0;
}

int MetaVadDestroy(MetaVadInstance* v)
{
    if (!v)
        return META_VAD_ERR_NULL;
    delete v;
    return 0;
}

// Drops audio, features and scores but leaves the state machine, segments and parameters alone.
// Setting firstFrame makes the next frame fill the history again.
int MetaVadClear(MetaVadInstance* v)
{
    if (!v)
        return META_VAD_ERR_NULL;
    std::memset(v->feat, 0, sizeof v->feat);
    std::fill(v->scores.begin(), v->scores.end(), 0.0f);
    v->readCount = v->writeCount = 0;
    v->featCount = 0;
    v->firstFrame = true;
    return 0;
}

// Starts a new utterance. Threshold, timeouts and reduceFlow survive, and so normally do the
// buffered audio and features, so the first new frames still have real history.
int MetaVadReset(MetaVadInstance* v)
{
    if (!v)
        return META_VAD_ERR_NULL;
    // The byte counters run freely up to 2^32, which is not a multiple of the 32000-byte ring, so
    // a wrap would make the ring index jump. Within the last 7296 counts the buffers are emptied
    // and counting starts from 0.
    if (v->readCount > 0xFFFFE380u || v->writeCount > 0xFFFFE380u)
        MetaVadClear(v);
    v->frameState = v->prevFrameState = 1;
    v->code = 0;
    v->t = 0;
    v->lastFall = v->lastRise = 0;
    v->phase = v->event = v->segCount = v->segRead = 0;
    v->B = v->E = v->prevB = v->prevE = 0;
    std::fill(v->segBegin.begin(), v->segBegin.end(), 0);
    std::fill(v->segEnd.begin(), v->segEnd.end(), 0);
    v->capacity = META_VAD_SEGMENTS;
    v->maxSegment = 3000;
    v->margin = 20;
    v->minRun = 15;
    return 0;
}

int MetaVadSetParam(MetaVadInstance* v, const char* key, const char* value)
{
    if (!v || !key || !value)
        return META_VAD_ERR_NULL;
    const long n = std::strtol(value, nullptr, 10);
    // Times come in milliseconds and are kept in 10 ms frames: "700" becomes 70. The clamp matters
    // where long is wider than int.
    const int frames = (int)(n / 10 > 2147483647L ? 2147483647L : (n / 10 < -2147483647L ? -2147483647L : n / 10));
    if (!std::strcmp(key, "vad_threshold"))
        v->threshold = std::strtof(value, nullptr);
    else if (!std::strcmp(key, "vad_starttimeout"))
        v->startTimeout = n < 0 ? -1 : frames;
    else if (!std::strcmp(key, "vad_endtimeout"))
        v->endTimeout = n < 0 ? -1 : frames;
    else if (!std::strcmp(key, "vad_reduce_flow"))
        v->reduceFlow = n != 0;
    else
        return META_VAD_ERR_NULL;
    return 0;
}

// Returns 1 when the first segment opened during this call, 4 when a timeout stopped it, otherwise
// 0, or META_VAD_ERR_NULL for bad arguments. Finished segments are fetched with MetaVadGetSegment.
int MetaVadProcess(MetaVadInstance* v, const void* samples, int bytes, int last, int* level)
{
    (void)last;
    if (!v || !samples || !level || bytes <= 0)
        return META_VAD_ERR_NULL;
    const uint8_t* p = static_cast<const uint8_t*>(samples);
    *level = levelOf(p, bytes);
    // The audio goes in pieces of at most 50 hops, each turned into features
    // and scored before the next: a long chunk neither overwrites unread audio
    // nor features that the deltas and the network have not used yet.
    const int piece = 50 * v->frameLen;
    int result = 0;
    bool stopped = false;
    for (int off = 0; off < bytes;) {
        // takeFrames leaves at most 640 bytes unread, so at least 31360 are free and the loop
        // always moves forward.
        const uint32_t room = META_VAD_RING_BYTES - (v->writeCount - v->readCount);
        const int n = (int)std::min<uint32_t>(std::min<uint32_t>(room, (uint32_t)piece), (uint32_t)(bytes - off));
        for (int i = 0; i < n; ++i)
            v->ring[(v->writeCount + (uint32_t)i) % META_VAD_RING_BYTES] = p[off + i];
        v->writeCount += (uint32_t)n;
        off += n;
        const int T = v->featCount;
        const int k = takeFrames(v, 0);
        if (v->firstFrame && T + k > 0) {
            // The history before the first frame repeats the first frame.
            for (int s = 91; s < 100; ++s)
                std::memcpy(v->feat[s], v->feat[0], sizeof v->feat[0]);
            v->firstFrame = false;
        }
        // Both passes reach back over frames done before, because the newest rows of the last
        // piece were computed without their right-hand neighbours. With T = 0 and k = 10, second
        // differences are final up to frame 5, which is why scoring stops at j = 3, whose context
        // ends at 5.
        deltas(v, T - 7, T + k - 3, 0);
        deltas(v, T - 7, T + k - 3, 13);
        // The previous piece scored up to T - 7, so this one goes on at T - 6, or at 0 at the
        // start.
        const int first = T - 6 > 0 ? T - 6 : 0;
        for (int j = first; !stopped && j <= T + k - 7; ++j) {
            for (int c = -v->context; c <= v->context; ++c) {
                const int s = ((j + c) % META_VAD_FEATURES + META_VAD_FEATURES) % META_VAD_FEATURES;
                std::memcpy(v->netIn + (c + v->context) * META_VAD_DIM, v->feat[s], sizeof v->feat[s]);
            }
            v->net->run(v->netIn, v->work.data(), v->netOut.data());
            const float score = v->netOut[0];
            // Indexed by t, which restarts at 0 on reset, and not by the feature number j, which
            // runs on. Segment frames use the same count.
            v->scores[v->t % META_VAD_SEGMENTS] = score;
            MetaVadDecide(v, score);
            // Event 3 is consumed here and scoring goes on. Event 4 stays set, because
            // MetaVadGetSegment needs it to hand out the last segment.
            if (v->event == 3) {
                v->event = 0;
                result = 1;
            } else if (v->event == 4) {
                stopped = true;  // the rest of the chunk still becomes features, unscored
                break;
            }
            ++v->t;
        }
        v->featCount += k;
    }
    return stopped ? 4 : result;
}

int MetaVadGetSegment(MetaVadInstance* v, MetaVadSegment* seg)
{
    if (!v || !seg)
        return META_VAD_ERR_NULL;
    const int i = v->segRead;
    // A closed segment is held back until another one has closed, since it might prove to be the
    // last and need kind 2. With three segments and event 4 set, successive calls give kinds 0, 1,
    // 2 and then return 6.
    if (i + 1 < v->segCount) {
        seg->begin = v->segBegin[i % v->capacity] * 320;
        seg->end = v->segEnd[i % v->capacity] * 320;
        seg->kind = i == 0 ? 0 : 1;
        ++v->segRead;
        return 5;
    }
    if (v->event == 4 && i < v->segCount) {
        seg->begin = v->segBegin[i % v->capacity] * 320;
        seg->end = v->segEnd[i % v->capacity] * 320;
        seg->kind = 2;
        ++v->segRead;
        return 5;
    }
    return 6;
}

int MetaVadGetScoreMean(MetaVadInstance* v, float* value)
{
    if (!v || !value)
        return 4096;
    double sum = *value;
    long frames = 0;
    for (int s = 0; s < v->segCount; ++s) {
        const int b = v->segBegin[s % v->capacity], e = v->segEnd[s % v->capacity];
        // The end frame is not counted, so a segment from 100 to 150 adds 50 scores.
        for (int f = b; f < e; ++f) {
            sum += v->scores[f % META_VAD_SEGMENTS];
            ++frames;
        }
    }
    *value = frames ? (float)(sum / frames) : 0.0f;
    return 0;
}
