// The packet path against the libraries it stands on, on the same bytes:
// zlib (default level, above 512 bytes), mbed TLS AES-128-CBC with PKCS#7 and
// protobuf alone, serialising into one reused frame buffer.
#include "AesCipher.h"
#include "CloudCodec.h"
#include "DataBlock.h"
#include "PacketKey.h"
#include "RecvPacket.h"
#include "SendPacket.h"

#include <benchmark/benchmark.h>

#include <mbedtls/aes.h>
#include <zlib.h>

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace pbtp = com::sarnova::naxo::api::protocol;

namespace {

// The number selects the key. Frames are encoded with it and the reference code derives its key
// from it, so both must use this one constant or decryption yields garbage.
const int kStreamNo = 7;

// zlib allocates about 270 KB per stream; whether glibc hands that back to the
// system between packets (and the next packet faults it in again) depends on
// what else the heap holds, not on the code measured. Both sides run with the
// heap kept, so the figures compare the work; TZ_BENCH_DEFAULT_MALLOC=1 runs
// with glibc's defaults.
const bool kHeapKept = [] {
    const char* env = getenv("TZ_BENCH_DEFAULT_MALLOC");
    if (env && env[0] == '1')
        return false;
    // 256 << 20 is 256 MiB: less free memory than that at the top of the heap is not handed back.
    // The lambda is called to initialise a namespace-scope constant, so this takes effect before
    // the benchmarks start.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    return true;
}();
// Sixteen characters, one AES block; the copies below take 16 bytes and leave out the terminating
// zero. With a different vector, CBC decryption would spoil the first block of the plaintext.
const char kIv[] = "3817263544918270";

// Speech-like PCM: a tone with some noise, so deflate has work of the usual kind.
std::string speechBytes(size_t n)
{
    // A fixed seed makes the generator repeat itself, so all benchmarks of one size work on
    // identical bytes.
    std::mt19937 gen(42);
    std::string s(n, '\0');
    // Writes 16-bit samples, low byte first. The condition i + 1 < n keeps the pair inside the
    // string; with an odd n the last byte stays zero.
    for (size_t i = 0; i + 1 < n; i += 2) {
        // The noise lies between -100 and 99, so samples stay within about 3100 of zero and fit 16
        // bits. At i = 0 the sine is 0 and only noise is left.
        const int v = int(3000 * std::sin(double(i) * 0.02)) + int(gen() % 200) - 100;
        s[i] = char(v & 0xff);
        s[i + 1] = char((v >> 8) & 0xff);
    }
    return s;
}

// Allocated on first use and shared by the pack benchmarks, so no output allocation falls into a
// timed loop. Serialising to a raw array does not check bounds, so the buffer must be larger than
// the biggest frame.
std::vector<uint8_t>& frameBuffer()
{
    // The sender's buffer; large enough here for the 512000-byte case's frame.
    static std::vector<uint8_t> buf(1 << 20);
    return buf;
}

// Block and packet are built once, outside the loop; an iteration packs the same packet into a
// fresh message and serialises it. Frame 2 with status 1 and no meta data is the content that
// fillUpload reproduces for the other two pack benchmarks.
void BM_PacketPackSerialise(benchmark::State& state)
{
    const std::string bytes = speechBytes(size_t(state.range(0)));
    naxo::Buffer* data = naxo::Buffer::alloc(bytes.size());
    std::memcpy(data->data(), bytes.data(), bytes.size());
    android::sp<DataBlock> block = new DataBlock(data, Json::Value(), 1, 0, 0);
    block->dataType = 1;
    android::sp<SendPacket> packet = new SendPacket(block);
    packet->setStreamNo(kStreamNo);
    packet->setFlags(DataPacket::FLAG_STREAM);
    packet->setFrameId(2);
    uint8_t* out = frameBuffer().data();
    for (auto _ : state) {
        pbtp::NAXOPBTPMSG msg;
        packet->pack(&msg, false);
        // This call must come first: it caches the sizes of the nested messages, which
        // SerializeWithCachedSizesToArray then relies on.
        const size_t size = msg.ByteSizeLong();
        msg.SerializeWithCachedSizesToArray(out);
        benchmark::DoNotOptimize(size);
    }
    // Throughput counts the audio bytes put in, not the frame bytes that come out: 1000 iterations
    // of 1280 bytes count as 1280000, however well they compress.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The CS message of a continue packet of audio, as the packet makes it.
void fillUpload(NAXODataMsg::NAXOCSMsg& cs, const std::string& bytes)
{
    auto* req = cs.mutable_muploadrequest();
    auto* sd = req->mutable_mstructdata();
    sd->set_mdatatype(NAXODataMsg::DATA_TYPE_AUDIO);
    // Frame id 2 and the continue status have to match the packet in BM_PacketPackSerialise, or
    // the two sides would serialise different messages.
    sd->mutable_mstreaminfo()->set_mframeid(2);
    sd->mutable_mstreaminfo()->set_mdatastatus(NAXODataMsg::DATA_STATUS_CONTINUE);
    sd->mutable_mcontent()->set_mdata(bytes);
    req->set_mframeid(2);
}

// The same work done directly on the libraries.
std::string referencePayload(const std::string& cs, mbedtls_aes_context& aes, std::vector<uint8_t>& scratch,
                             bool& compressed)
{
    compressed = cs.size() > 512;
    const uint8_t* plain = reinterpret_cast<const uint8_t*>(cs.data());
    size_t len = cs.size();
    if (len > 512) {
        // On entry size is the room in scratch, on return the compressed length. The callers size
        // scratch with compressBound, so the output fits.
        uLongf size = uLongf(scratch.size());
        compress2(scratch.data(), &size, plain, uLong(len), Z_DEFAULT_COMPRESSION);
        plain = scratch.data();
        len = size;
    }
    // The padding is 1 to 16 bytes. A length of 20 gets 12 and becomes 32; a length of 32 gets a
    // full block of 16, so the last byte can tell the reader how much to cut.
    const size_t pad = 16 - len % 16;
    std::string cipher(len + pad, '\0');
    auto* c = reinterpret_cast<uint8_t*>(&cipher[0]);
    std::memcpy(c, plain, len);
    std::memset(c + len, int(pad), pad);
    // mbed TLS updates the vector while it encrypts, so each call works on a fresh copy.
    unsigned char iv[16];
    std::memcpy(iv, kIv, 16);
    // Encrypts in place; CBC accepts only whole blocks, which the padding above ensures.
    mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, cipher.size(), iv, c, c);
    return cipher;
}

void BM_ReferencePackSerialise(benchmark::State& state)
{
    const std::string bytes = speechBytes(size_t(state.range(0)));
    // The extra 1024 bytes allow for the fields that the message adds around the audio data.
    std::vector<uint8_t> scratch(compressBound(uLong(bytes.size()) + 1024));
    uint8_t* out = frameBuffer().data();
    // The key is derived once here, outside the timing, while the floor benchmark derives it in
    // each iteration. The AES context is still set up per iteration.
    const std::string key = buildPacketKey(kStreamNo);
    for (auto _ : state) {
        NAXODataMsg::NAXOCSMsg cs;
        fillUpload(cs, bytes);
        mbedtls_aes_context aes;
        mbedtls_aes_init(&aes);
        mbedtls_aes_setkey_enc(&aes, reinterpret_cast<const unsigned char*>(key.data()), 128);
        pbtp::NAXOPBTPMSG msg;
        msg.set_mtype(pbtp::PBTP_TYPE_STREAM);
        msg.set_mversion(1);
        auto* si = msg.mutable_mstream()->mutable_mstreaminfo();
        si->set_mstreamno(kStreamNo);
        bool compressed = false;
        std::string payload = referencePayload(cs.SerializeAsString(), aes, scratch, compressed);
        mbedtls_aes_free(&aes);
        msg.mutable_mstream()->add_mstreamdata()->set_mdata(std::move(payload));
        si->set_mencrypted(pbtp::ENCRYPT_AES);
        si->set_mcompressed(compressed ? pbtp::COMPRESS_ZLIB : pbtp::COMPRESS_NONE);
        const size_t size = msg.ByteSizeLong();
        msg.SerializeWithCachedSizesToArray(out);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Encodes one download result that the three parse benchmarks decode again and again. They call it
// before their loops, so encoding is not measured.
std::string resultFrame(const std::string& bytes)
{
    NAXODataMsg::NAXOCSMsg cs;
    cs.set_mmsgtype(NAXODataMsg::CS_MSG_DOWNLOAD_RESULT);
    auto* sd = cs.mutable_mdownloadresult()->mutable_mstructdata();
    sd->mutable_mstreaminfo()->set_mframeid(3);
    sd->mutable_mstreaminfo()->set_mstreamid("tts-1");
    sd->mutable_mcontent()->set_mdata(bytes);
    CloudCodec::FrameOptions options;
    options.streamNo = kStreamNo;
    return CloudCodec::encodeFrame(cs, options);
}

void BM_PacketParseDecode(benchmark::State& state)
{
    const std::string frame = resultFrame(speechBytes(size_t(state.range(0))));
    for (auto _ : state) {
        // A fresh string per iteration, so allocating the result's storage is part of the measured
        // work, as is releasing the packet at the end of the loop body.
        std::string data;
        android::sp<RecvPacket> p = RecvPacket::fromPBTPData(frame.data(), int(frame.size()), data);
        benchmark::DoNotOptimize(p.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ReferenceParseDecode(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const std::string frame = resultFrame(speechBytes(n));
    const std::string key = buildPacketKey(kStreamNo);
    // Must hold the whole decompressed message, that is the n data bytes plus the fields around
    // them, because uncompress fails if the output does not fit.
    std::vector<uint8_t> plain(n + 1024);
    for (auto _ : state) {
        pbtp::NAXOPBTPMSG msg;
        msg.ParseFromArray(frame.data(), int(frame.size()));
        const std::string& payload = msg.mstream().mstreamdata(0).mdata();
        // The parsed message is read-only here and decryption works in place, so the payload is
        // copied first.
        std::string text(payload);
        mbedtls_aes_context aes;
        mbedtls_aes_init(&aes);
        mbedtls_aes_setkey_dec(&aes, reinterpret_cast<const unsigned char*>(key.data()), 128);
        unsigned char iv[16];
        std::memcpy(iv, kIv, 16);
        auto* t = reinterpret_cast<unsigned char*>(&text[0]);
        mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, text.size(), iv, t, t);
        mbedtls_aes_free(&aes);
        // The last plaintext byte is the padding count: 32 bytes ending in 12 leave 20. This needs
        // a payload that is not empty.
        text.resize(text.size() - uint8_t(text.back()));
        NAXODataMsg::NAXOCSMsg cs;
        if (msg.mstream().mstreaminfo().mcompressed() == 1) {
            uLongf size = uLongf(plain.size());
            uncompress(plain.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
            // Only the first size bytes were written by uncompress; the rest of the buffer must
            // stay out of the parse.
            cs.ParseFromArray(plain.data(), int(size));
        } else {
            cs.ParseFromString(text);
        }
        benchmark::DoNotOptimize(cs.mdownloadresult().mstructdata().mcontent().mdata().size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The design's floor: the libraries' work plus what the packet design makes per
// payload (a reference-counted packet, one AesCipher with its derived key, the
// packet's description text), without the rest of the packet code.
void BM_FloorPackSerialise(benchmark::State& state)
{
    const std::string bytes = speechBytes(size_t(state.range(0)));
    std::vector<uint8_t> scratch(compressBound(uLong(bytes.size()) + 1024));
    uint8_t* out = frameBuffer().data();
    for (auto _ : state) {
        struct Packet : android::RefBase {};
        android::sp<Packet> packet = new Packet();
        std::string info = "streamId=\nframeId=2\nsid=\ndataType=1\ndataStatus=1\ndataLen=" + std::to_string(bytes.size());
        // Marks the text as used, so the compiler cannot drop the work of building it.
        benchmark::DoNotOptimize(info.data());
        NAXODataMsg::NAXOCSMsg cs;
        fillUpload(cs, bytes);
        std::string plain = cs.SerializeAsString();
        const bool compressed = plain.size() > 512;
        if (compressed) {
            uLongf size = uLongf(scratch.size());
            compress2(scratch.data(), &size, reinterpret_cast<const Bytef*>(plain.data()), uLong(plain.size()),
                      Z_DEFAULT_COMPRESSION);
            // Copies the compressed bytes back, so the encryption below reads from plain in both
            // cases.
            plain.assign(reinterpret_cast<const char*>(scratch.data()), size);
        }
        android::sp<AesCipher> cipher = new AesCipher(buildPacketKey(kStreamNo), AesCipher::ENCRYPT, AesCipher::MODE_CBC);
        pbtp::NAXOPBTPMSG msg;
        msg.set_mtype(pbtp::PBTP_TYPE_STREAM);
        msg.set_mversion(1);
        auto* si = msg.mutable_mstream()->mutable_mstreaminfo();
        si->set_mstreamno(kStreamNo);
        msg.mutable_mstream()->add_mstreamdata()->set_mdata(cipher->encrypt(plain.data(), unsigned(plain.size())));
        si->set_mencrypted(pbtp::ENCRYPT_AES);
        si->set_mcompressed(compressed ? pbtp::COMPRESS_ZLIB : pbtp::COMPRESS_NONE);
        const size_t size = msg.ByteSizeLong();
        msg.SerializeWithCachedSizesToArray(out);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_FloorParseDecode(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const std::string frame = resultFrame(speechBytes(n));
    std::vector<uint8_t> plain(n + 1024);
    for (auto _ : state) {
        // The received packet holds both messages and the result's copy.
        struct Held : android::RefBase {
            pbtp::NAXOPBTPMSG msg;
            NAXODataMsg::NAXOCSMsg cs;
        };
        android::sp<Held> held = new Held();
        held->msg.ParseFromArray(frame.data(), int(frame.size()));
        // Refers into the message inside held, so held has to stay alive until the decryption is
        // done.
        const std::string& payload = held->msg.mstream().mstreamdata(0).mdata();
        android::sp<AesCipher> cipher = new AesCipher(buildPacketKey(kStreamNo), AesCipher::DECRYPT, AesCipher::MODE_CBC);
        std::string text = cipher->decrypt(payload.data(), unsigned(payload.size()));
        // The padding is still on the text that decrypt returns, so it is cut off here by its last
        // byte.
        text.resize(text.size() - uint8_t(text.back()));
        if (held->msg.mstream().mstreaminfo().mcompressed() == 1) {
            uLongf size = uLongf(plain.size());
            uncompress(plain.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
            held->cs.ParseFromArray(plain.data(), int(size));
        } else {
            held->cs.ParseFromString(text);
        }
        // A real copy, not a reference, since the copy belongs to the cost measured here.
        std::string resultData = held->cs.mdownloadresult().mstructdata().mcontent().mdata();
        benchmark::DoNotOptimize(resultData.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// On the pack side 100 bytes stay below the 512-byte limit and go out uncompressed, while the
// other three sizes are compressed. The macro begins with an arrow because BENCHMARK yields a
// pointer on which the sizes are chained.
#define PACKET_SIZES ->Arg(100)->Arg(1280)->Arg(65536)->Arg(512000)
BENCHMARK(BM_PacketPackSerialise) PACKET_SIZES;
BENCHMARK(BM_ReferencePackSerialise) PACKET_SIZES;
BENCHMARK(BM_FloorPackSerialise) PACKET_SIZES;
BENCHMARK(BM_PacketParseDecode) PACKET_SIZES;
BENCHMARK(BM_ReferenceParseDecode) PACKET_SIZES;
BENCHMARK(BM_FloorParseDecode) PACKET_SIZES;

} // namespace
