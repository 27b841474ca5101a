// Adding a 1 MiB filler net against OpenSSL's MD5 plus one copy of the same
// bytes (the floor of a load that digests and copies its data), beside the
// floor with the fingerprint's second digest (OpenSSL's two passes, and both
// digests side by side as the loader takes them) and the body reading alone;
// Unzip against libsnappy's RawUncompress on a 10 MB block, and loading a
// model of a 1 MB image against RawUncompress plus MD5 plus one copy.
#include "IRes_mgr.h"
#include "ResCfg.h"
#include "ResLoader_Filler.h"
#include "ResWriter.h"
#include "res_helpers.h"
#include "wkx_md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <snappy.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Units of two states, a value and a name, to about 1 MiB.
const std::string& filler_net()
{
    // The net is built on the first call and kept, so callers that fetch it before their timed
    // loop pay nothing for it inside the loop.
    static const std::string net = [] {
        std::string t;
        // A line has at most 19 bytes ("2999 2998,-200,u49" and the newline), and the loop stops
        // at the first size of 1048460 or more. The text therefore ends at 1048478 bytes at most,
        // which leaves room for the 84 bytes ahead of the body within 1 MiB.
        for (int i = 0; t.size() < (1u << 20) - 84 - 32; ++i)
            t += std::to_string(i % 3000) + " " + std::to_string(i % 2999) + "," + std::to_string(i % 400 - 200) +
                 ",u" + std::to_string(i % 50) + "\n";
        return WKX::write_filler(t);
    }();
    return net;
}

ResSet filler_key()
{
    ResSet k;
    // Zeroing first leaves each field not set below at zero and the type name padded with zeros.
    std::memset(&k, 0, sizeof k);
    k.nResID_ = 1;
    std::strcpy(k.szResType_, "WKX_FILLER");
    return k;
}

void BM_AddFillerNet(benchmark::State& state)
{
    const bool fingerprint = state.range(0) != 0;
    // The switch lives in the one shared ResCfg, so it is set before the manager is created and
    // put back to true after the loop. Otherwise the run with argument 0 would leave the
    // fingerprint off for the benchmarks after it.
    ResCfg::instance().wres_param_is_calc_md5_ = fingerprint;
    IRes_mgr* mgr = createResMgr("/nonexistent/wkx_g.cfg");
    const std::string& net = filler_net();
    const ResSet k = filler_key();
    for (auto _ : state) {
        // The delete frees the key for the next round's add, so the time covers an add and a
        // delete together. When the add fails, the delete is not tried.
        if (mgr->Res_addM(&k, net.data(), net.size(), nullptr, 0, 0) != 0 || mgr->Res_delete(&k) != 0)
            state.SkipWithError("add failed");
    }
    destroyResMgr(mgr);
    ResCfg::instance().wres_param_is_calc_md5_ = true;
    // The net counts once per round even when it is digested twice, so the second digest shows up
    // as a lower rate.
    state.SetBytesProcessed(state.iterations() * (int64_t)net.size());
    state.SetLabel(fingerprint ? "fingerprint MD5 on (two digests)" : "fingerprint off (one digest)");
}
BENCHMARK(BM_AddFillerNet)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The body reading alone (substitution, lines, units, names), per reading.
void BM_ReadFillerBody(benchmark::State& state)
{
    const std::string& net = filler_net();
    const auto how = (WKX::FillerReading)state.range(0);
    size_t units = 0;
    for (auto _ : state) {
        // A fresh body for each reading means no round reuses the storage of the one before. Its
        // construction and destruction are part of the time.
        WKX::FillerNet body;
        if (WKX::read_filler_body(net.data() + 84, net.size() - 84, body, how) != 0)
            state.SkipWithError("read failed");
        units = (size_t)body.nArcNum;
    }
    // Rate and invert together give time divided by lines read, in seconds: 50000 lines over 1000
    // rounds in one second make 5e7 lines, shown as 20n.
    state.counters["ns_per_line"] = benchmark::Counter((double)units * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(how == WKX::FillerReading::kFast ? "masks" : how == WKX::FillerReading::kPortable ? "portable masks"
                                                                                                 : "literal");
}
BENCHMARK(BM_ReadFillerBody)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_OpenSslMd5PlusCopy(benchmark::State& state)
{
    const int digests = (int)state.range(0);
    const std::string& net = filler_net();
    std::vector<char> copy(net.size());
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        // Each pass digests the whole net. The second stands for the body digest, which is 84
        // bytes shorter, a difference too small to matter at this size.
        for (int i = 0; i < digests; ++i)
            EVP_Digest(net.data(), net.size(), d, &n, EVP_md5(), nullptr);
        std::memcpy(copy.data(), net.data(), net.size());
        // Nothing reads the digest or the copy afterwards. These barriers tell the compiler that
        // the digest is used and that memory is observed.
        benchmark::DoNotOptimize(d);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)net.size());
    state.SetLabel(digests == 1 ? "reference: MD5 + copy" : "floor with the fingerprint: two MD5 + copy");
}
BENCHMARK(BM_OpenSslMd5PlusCopy)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The passes a filler add must make with the fingerprint on, as the loader
// makes them: both digests (the whole file, the body) in one pass, one copy.
void BM_Md5PairPlusCopy(benchmark::State& state)
{
    const std::string& net = filler_net();
    std::vector<char> copy(net.size());
    for (auto _ : state) {
        MD5 all, body;
        // The second range is the tail of the first, starting 84 bytes in, so one walk over the
        // net can feed both digests.
        MD5::digest_pair(net.data(), net.size(), all, net.data() + 84, net.size() - 84, body);
        std::memcpy(copy.data(), net.data(), net.size());
        benchmark::DoNotOptimize(all.digest());
        benchmark::DoNotOptimize(body.digest());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)net.size());
    state.SetLabel("floor with the fingerprint, our pass: two MD5 side by side + copy");
}
BENCHMARK(BM_Md5PairPlusCopy)->Unit(benchmark::kMicrosecond);

const std::string& packed_block(std::string* plainOut = nullptr)
{
    static std::string plain;
    // The initializer of the block fills the plain text as a side effect, so the plain string has
    // to be declared first and holds its text only once the block exists.
    static const std::string block = [] {
        for (int i = 0; plain.size() < 10000000; ++i)
            plain += "state " + std::to_string(i % 7919) + " score " + std::to_string(i * 31 % 1000) + "\n";
        std::string packed;
        snappy::Compress(plain.data(), plain.size(), &packed);
        std::string b(4, '\0');
        // The length prefix counts its own four bytes and is stored lowest byte first: 1000 packed
        // bytes give 1004, written as EC 03 00 00.
        const uint32_t total = (uint32_t)packed.size() + 4;
        for (int i = 0; i < 4; ++i)
            b[i] = (char)(total >> (8 * i));
        return b + packed;
    }();
    if (plainOut)
        *plainOut = plain;
    return block;
}

void BM_Unzip(benchmark::State& state)
{
    const std::string& block = packed_block();
    // The output is sized and allocated once, before the loop, so the rounds time the
    // decompression and not the allocation.
    std::vector<char> out(MySARN_ESR::snappy::UnzipLength(block.data(), block.size()));
    char* p = out.data();
    for (auto _ : state)
        if (MySARN_ESR::snappy::Unzip(block.data(), block.size(), &p, out.size()) != out.size())
            state.SkipWithError("unzip failed");
    state.SetBytesProcessed(state.iterations() * (int64_t)out.size());
}
BENCHMARK(BM_Unzip)->Unit(benchmark::kMicrosecond);

void BM_SnappyRawUncompress(benchmark::State& state)
{
    const std::string& block = packed_block();
    size_t length = 0;
    // libsnappy knows nothing of the four-byte prefix, so both calls here start behind it and get
    // a length shorter by four.
    snappy::GetUncompressedLength(block.data() + 4, block.size() - 4, &length);
    std::vector<char> out(length);
    for (auto _ : state)
        if (!snappy::RawUncompress(block.data() + 4, block.size() - 4, out.data()))
            state.SkipWithError("uncompress failed");
    state.SetBytesProcessed(state.iterations() * (int64_t)out.size());
    state.SetLabel("reference");
}
BENCHMARK(BM_SnappyRawUncompress)->Unit(benchmark::kMicrosecond);

// A float DNN whose weights make an image of about 1 MB.
const std::string& model_file(std::string* image = nullptr)
{
    static std::string img;
    static const std::string file = [] {
        WKX::ModelEntry w;
        w.name = "weights12";
        w.type = "float";
        // 512 x 508 floats take 1040384 bytes. The bias below adds one float for each of the 512
        // rows, 2048 bytes more.
        w.rows = 512;
        w.cols = 508;
        std::vector<float> v((size_t)w.rows * w.cols);
        uint32_t x = 12345;
        for (float& f : v) {
            // The fixed seed gives the same weights in each run. The shift drops the weak low bits
            // and leaves 24, which a float holds exactly, so values lie in [-0.5, 0.5): the first
            // x is 3554416254, which gives 13884438 / 2^24 - 0.5, about 0.328.
            x = x * 1103515245u + 12345u;
            f = (float)(x >> 8) / (float)(1u << 24) - 0.5f;
        }
        w.data.assign(reinterpret_cast<const char*>(v.data()), v.size() * 4);
        WKX::ModelEntry b;
        b.name = "bias2";
        b.type = "float";
        b.rows = 1;
        b.cols = 512;
        b.data.assign(512 * 4, '\0');
        const std::string body = WKX::write_mlp_table("MLP_RES_DNN_FLOAT", {w, b}, {});
        // The image and the file come from the same body, so the unpacked size used by the
        // reference matches what the loader gets from the file.
        img = WKX::write_model_image("DNN", body, false);
        return WKX::write_model("DNN", body, false);
    }();
    if (image)
        *image = img;
    return file;
}

void BM_LoadModel(benchmark::State& state)
{
    const bool fingerprint = state.range(0) != 0;
    ResCfg::instance().wres_param_is_calc_md5_ = fingerprint;
    IRes_mgr* mgr = createResMgr("/nonexistent/wkx_g.cfg");
    const std::string& file = model_file();
    ResSet k;
    std::memset(&k, 0, sizeof k);
    std::strcpy(k.szResType_, "WKX_MLP");
    // The key keeps number 0 from the memset. Deleting it in each round makes the next add a full
    // load under the same key.
    for (auto _ : state)
        if (mgr->Res_addM(&k, file.data(), file.size(), nullptr, 0, 0) != 0 || mgr->Res_delete(&k) != 0)
            state.SkipWithError("load failed");
    destroyResMgr(mgr);
    ResCfg::instance().wres_param_is_calc_md5_ = true;
    state.SetLabel(fingerprint ? "fingerprint MD5 on" : "fingerprint off");
}
BENCHMARK(BM_LoadModel)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ModelReference(benchmark::State& state)
{
    std::string image;
    const std::string& file = model_file(&image);
    // RawUncompress takes no output size and writes the full unpacked length, so the buffer must
    // be as large as the image.
    std::vector<char> out(image.size()), copy(image.size());
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        snappy::RawUncompress(file.data() + 4, file.size() - 4, out.data());
        // The digest leaves out the first 84 bytes of the unpacked image, while the copy takes all
        // of it.
        EVP_Digest(out.data() + 84, out.size() - 84, d, &n, EVP_md5(), nullptr);
        std::memcpy(copy.data(), out.data(), out.size());
        benchmark::DoNotOptimize(d);
        benchmark::ClobberMemory();
    }
    state.SetLabel("reference: RawUncompress + MD5 + copy, image " + std::to_string(image.size()) + " bytes");
}
BENCHMARK(BM_ModelReference)->Unit(benchmark::kMicrosecond);

} // namespace
