/*
 * Turns Opus data arriving in pieces of any size into 16-bit mono PCM. The mode chosen at creation
 * fixes the path: framed input runs through the frame splitter, Ogg input through libogg's page
 * and packet layers, and both end in decodePacket(), which alone writes samples. Unfinished input
 * stays in the handle between calls, and a packet whose samples do not fit can wait there for a
 * call with more room. Nothing is locked, so calls on one handle must not overlap.
 */
#include "OpusDec.h"

#include "OpusHeader.h"

#include "OpusMode.h"

#include <opus/opus.h>

#include <cstring>
#include <new>

namespace {

// 120 ms at 48000 Hz: the longest Opus packet.
const int kMaxPacketSamples = 5760;
// Handled packets report this when the rest of their page is to be skipped.
const int kEndPage = -2;

// The caller's buffer during one opusDecode() call; written counts bytes over all packets of that
// call.
struct Output {
    unsigned char* data;
    int capacity;
    int written;
};

// Decodes one packet of at most maxSamples samples into out; FRAME_KEEP when
// its samples would not fit, failure when it does not decode.
int decodePacket(OpusDecoder* decoder, int rate, const unsigned char* packet, int len, int maxSamples,
                 Output& out, int failure)
{
    const int n = opus_packet_get_nb_samples(packet, len, rate);
    if (n <= 0 || n > maxSamples)
        return failure;
    // Tested before decoding, because opus_decode() advances the decoder and the packet could not
    // be decoded again with the same result. A 20 ms packet at 16000 Hz has 320 samples or 640
    // bytes: with 640 of 1000 bytes written, 1280 exceeds the capacity and the packet is kept.
    if (out.written + n * 2 > out.capacity)
        return FRAME_KEEP;
    // Callers must keep maxSamples within this array's size.
    opus_int16 pcm[kMaxPacketSamples];
    const int got = opus_decode(decoder, packet, len, pcm, maxSamples, 0);
    if (got <= 0)
        return failure;
    std::memcpy(out.data + out.written, pcm, got * 2);
    out.written += got * 2;
    return CODEC_OK;
}

int decodeFramed(OpusDecHandle* h, const unsigned char* data, int bytes, Output& out)
{
    if (!h->decoder)
        return CODEC_NO_HANDLE;
    return frameSplitterFeed(h->splitter, data, bytes, [&](const unsigned char* packet, int len) {
        // Framed packets may last 20 ms at most, which is 320 samples at 16000 Hz; a longer one
        // fails.
        return decodePacket(h->decoder, h->sampleRate, packet, len, h->frameBytes / 2, out, CODEC_FRAME_FAILED);
    });
}

// The identification and comment headers each end their page.
int headerEndsPage(OpusDecHandle* h)
{
    // A result of 1 means another complete packet follows on the same page.
    if (ogg_stream_packetpeek(&h->stream, nullptr) == 1)
        return CODEC_OGG_BAD_STREAM;
    // Byte 26 of an Ogg page header counts the segments, and their sizes start at byte 27. A last
    // size of 255 means that the packet continues on the next page.
    const int segments = h->page.header[26];
    if (segments > 0 && h->page.header[27 + segments - 1] == 255)
        return CODEC_OGG_BAD_STREAM;
    return CODEC_OK;
}

int decodeAudio(OpusDecHandle* h, const unsigned char* packet, int len, Output& out)
{
    const int rc = decodePacket(h->decoder, h->sampleRate, packet, len, kMaxPacketSamples, out,
                                CODEC_OGG_BAD_STREAM);
    if (rc != FRAME_KEEP)
        return rc;
    // Kept for the next call: it is out of the Ogg stream already.
    if (len > static_cast<int>(sizeof h->pending))
        return CODEC_NO_SPACE;
    // pending is free for this, as a handle in Ogg mode never feeds the splitter that otherwise
    // uses it.
    std::memcpy(h->pending, packet, len);
    h->heldLen = len;
    return CODEC_NO_SPACE;
}

int handlePacket(OpusDecHandle* h, Output& out)
{
    ogg_packet& p = h->packet;
    const long serial = h->stream.serialno;
    // The length test comes first so that the comparison has its 8 bytes to read.
    const bool isHead = p.b_o_s && p.bytes > 7 && std::memcmp(p.packet, "OpusHead", 8) == 0;
    if (isHead) {
        // Until the current stream's comment header has been seen, a head with another serial
        // number is passed over with its page. After that a new serial number starts the next
        // stream, while a repeated one is an error if packets were already counted.
        if (h->inOpusStream && !h->commentSeen) {
            if (serial != h->serialNo)
                return kEndPage;
        } else if (serial == h->serialNo && h->packetCount > 0) {
            return CODEC_OGG_BAD_STREAM;
        } else {
            // A new (possibly chained) stream.
            h->serialNo = serial;
            h->packetCount = 0;
            h->inOpusStream = true;
            h->commentSeen = false;
            h->eosSeen = false;
        }
    } else if (!h->inOpusStream || serial != h->serialNo) {
        return kEndPage;
    }

    if (h->packetCount == 0) {
        OpusHeader header;
        if (opusHeaderParse(p.packet, static_cast<int>(p.bytes), &header) != 0)
            return CODEC_OGG_BAD_HEADER;
        // Created by the first identification header only. A chained stream carries on with the
        // same decoder and output rate.
        if (!h->decoder) {
            int err = OPUS_OK;
            h->decoder = opus_decoder_create(static_cast<opus_int32>(header.inputSampleRate), 1, &err);
            if (!h->decoder || err != OPUS_OK) {
                h->decoder = nullptr;
                return CODEC_STATE_FAILED;
            }
            h->sampleRate = static_cast<int>(header.inputSampleRate);
            h->frameBytes = h->sampleRate / 50 * 2;
        }
        h->packetCount++;
        return headerEndsPage(h);
    }
    if (h->packetCount == 1) {
        h->commentSeen = true;
        h->packetCount++;
        return headerEndsPage(h);
    }
    if (p.e_o_s)
        h->eosSeen = true;
    // Counted before decoding, since a packet held back for lack of room is later decoded by
    // decodeOgg() without passing here again.
    h->packetCount++;
    return decodeAudio(h, p.packet, static_cast<int>(p.bytes), out);
}

// Reads the packets of the open page; kEndPage skips the rest of them.
int drainPage(OpusDecHandle* h, Output& out)
{
    for (;;) {
        const int r = ogg_stream_packetout(&h->stream, &h->packet);
        if (r == 0)
            return CODEC_OK;
        // A negative result marks a gap in the data; reading goes on with the packet after it.
        if (r < 0)
            continue;
        const int rc = handlePacket(h, out);
        if (rc == kEndPage) {
            // The skipped packets have to be taken out, or they would come up again with the next
            // page.
            while (ogg_stream_packetout(&h->stream, &h->packet) != 0) {
            }
            return CODEC_OK;
        }
        if (rc != CODEC_OK)
            return rc;
    }
}

int decodeOgg(OpusDecHandle* h, const unsigned char* data, int bytes, Output& out)
{
    // Input is stored before anything can run out of output room. After CODEC_NO_SPACE from a full
    // output, the caller goes on with new data or none, not with the same bytes.
    if (bytes > 0) {
        char* buffer = ogg_sync_buffer(&h->sync, bytes);
        if (!buffer)
            return CODEC_NO_SPACE;
        std::memcpy(buffer, data, bytes);
        ogg_sync_wrote(&h->sync, bytes);
    }
    // The held packet precedes whatever is left on the open page, so it goes first. heldLen is
    // cleared beforehand so that a packet that fails to decode is dropped, not tried at every
    // call.
    if (h->heldLen > 0) {
        const int held = h->heldLen;
        h->heldLen = 0;
        const int rc = decodePacket(h->decoder, h->sampleRate, h->pending, held, kMaxPacketSamples, out,
                                    CODEC_OGG_BAD_STREAM);
        if (rc == FRAME_KEEP) {
            h->heldLen = held;
            return CODEC_NO_SPACE;
        }
        if (rc != CODEC_OK)
            return rc;
    }
    for (;;) {
        // Still set on entry when the last call returned in the middle of a page; reading resumes
        // at the next packet.
        if (h->pageOpen) {
            const int rc = drainPage(h, out);
            if (rc != CODEC_OK)
                return rc;
            if (ogg_page_eos(&h->page))
                h->inOpusStream = false;
            h->pageOpen = false;
        }
        const int found = ogg_sync_pageout(&h->sync, &h->page);
        if (found == 0)
            break;
        if (found < 0)
            continue; // bytes skipped up to the next capture pattern
        const long serial = ogg_page_serialno(&h->page);
        if (!h->streamInitialised) {
            ogg_stream_init(&h->stream, static_cast<int>(serial));
            h->streamInitialised = true;
        } else if (serial != h->stream.serialno) {
            // One stream state serves all serial numbers, and ogg_stream_pagein() refuses a page
            // whose number differs from the state's.
            ogg_stream_reset_serialno(&h->stream, static_cast<int>(serial));
        }
        if (ogg_stream_pagein(&h->stream, &h->page) != 0)
            continue;
        h->granulePos = ogg_page_granulepos(&h->page);
        h->pageOpen = true;
    }
    // Nothing decodable yet: the stream's headers (or less) so far.
    if (out.written == 0 && h->packetCount < 3)
        return -1;
    return CODEC_OK;
}

} // namespace

int opusDecoderCreate(OpusDecHandle** out, int mode)
{
    if (!out)
        return CODEC_NULL_OUTPUT;
    *out = nullptr;
    // The parentheses zero the whole handle; the null decoder, clear flags and zero heldLen are
    // relied on later.
    auto* h = new (std::nothrow) OpusDecHandle();
    if (!h)
        return CODEC_NO_SPACE;
    h->oggMode = mode == 2;
    // The splitter points into the handle itself, so a handle must not be copied. With a keepMax
    // of 5, input totalling 5 bytes or fewer just waits.
    h->splitter = FrameSplitter{h->pending, static_cast<int>(sizeof h->pending), 0, 2, 5};
    h->serialNo = -1;
    if (h->oggMode) {
        // The rate stays unknown until an identification header gives it.
        h->sampleRate = 0;
        h->frameBytes = 0;
        ogg_sync_init(&h->sync);
    } else {
        h->sampleRate = opusModeRate(mode);
        h->frameBytes = h->sampleRate / 50 * 2;
        int err = OPUS_OK;
        h->decoder = opus_decoder_create(h->sampleRate, 1, &err);
        if (!h->decoder || err != OPUS_OK) {
            delete h;
            return CODEC_STATE_FAILED;
        }
    }
    *out = h;
    return CODEC_OK;
}

int opusDecoderDestroy(OpusDecHandle* h)
{
    if (!h)
        return CODEC_NO_HANDLE;
    if (h->decoder)
        opus_decoder_destroy(h->decoder);
    if (h->oggMode) {
        ogg_sync_clear(&h->sync);
        // The stream state exists only once a first page has arrived, unlike the sync state.
        if (h->streamInitialised)
            ogg_stream_clear(&h->stream);
    }
    delete h;
    return CODEC_OK;
}

int opusDecode(OpusDecHandle* h, const char* data, int bytes, char* out, int* length)
{
    if (!h)
        return CODEC_NO_HANDLE;
    // Null data with 0 bytes is accepted, which lets an Ogg caller collect output from input
    // stored earlier.
    if (!length || (!out && *length > 0) || (!data && bytes > 0) || bytes < 0)
        return CODEC_NO_SPACE;
    Output o{reinterpret_cast<unsigned char*>(out), *length, 0};
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    const int rc = h->oggMode ? decodeOgg(h, in, bytes, o) : decodeFramed(h, in, bytes, o);
    *length = rc == -1 ? 0 : o.written;
    return rc;
}
