// The log site and trace scope with logging off (against one clock read),
// MD5 against OpenSSL, and GBK conversion against iconv.
#include "wkx_gbk.h"
#include "wkx_log.h"
#include "wkx_md5.h"

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <openssl/evp.h>

#include <string>
#include <sys/time.h>
#include <vector>

namespace {

// Times each WKX routine in a loop and, beside it, a reference to hold it against: a bare clock
// read, OpenSSL or iconv. The helpers build the inputs before the timed loop starts, and a routine
// and its reference get the same input, so their rates compare directly. The digest and conversion
// loops report the bytes of input they consumed, from which the benchmark library works out
// throughput.
std::vector<unsigned char> bytes(size_t n)
{
    std::vector<unsigned char> v(n);
    // 131 is odd, so the low byte runs through all 256 values before the pattern repeats: 7, 138,
    // 13 and so on.
    for (size_t i = 0; i < n; ++i)
        v[i] = (unsigned char)(i * 131 + 7);
    return v;
}

// Level-one hanzi of GBK (0xB0A1 onwards) with some ASCII, about 4 KiB.
std::string gbk_text()
{
    std::string s;
    // One lead byte gives 94 pairs and five "ab " runs, 203 bytes, so the text fills up within the
    // 21st lead, 0xC4. The size is tested between characters, so the text never ends on half a
    // pair; it comes to 4097 bytes.
    for (int lead = 0xB0; s.size() < 4096; lead = lead == 0xD7 ? 0xB0 : lead + 1)
        for (int trail = 0xA1; trail <= 0xFE && s.size() < 4096; ++trail) {
            s += (char)lead;
            s += (char)trail;
            if (trail % 16 == 0)
                s += "ab ";
        }
    return s;
}

std::string iconv_convert(iconv_t cd, const std::string& in)
{
    // Room for the worst growth in these texts: a two-byte hanzi becomes three bytes of UTF-8, and
    // ASCII stays one byte.
    std::string out(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = &out[0];
    size_t dstLeft = out.size();
    // The call without buffers puts the descriptor back in its initial state, since one descriptor
    // serves all iterations.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // iconv counts dstLeft down as it writes, so the difference is the converted length.
    out.resize(out.size() - dstLeft);
    return out;
}

} // namespace

static void BM_LogSiteDisabled(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        // The increment is part of the streamed expression, so a disabled site leaves i alone.
        // DoNotOptimize keeps the otherwise idle loop from being removed.
        WKX_LOG(INFO) << "value " << ++i;
        benchmark::DoNotOptimize(i);
    }
}
BENCHMARK(BM_LogSiteDisabled);

static void BM_TraceScopeLoggingOff(benchmark::State& state)
{
    for (auto _ : state) {
        WKX::FuncTraceScope scope("benchmark");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TraceScopeLoggingOff);

// The floor of a trace scope: one wall-clock read.
static void BM_ReferenceClockRead(benchmark::State& state)
{
    for (auto _ : state) {
        timeval tv;
        gettimeofday(&tv, nullptr);
        benchmark::DoNotOptimize(tv);
    }
}
BENCHMARK(BM_ReferenceClockRead);

static void BM_Md5(benchmark::State& state)
{
    const auto data = bytes((size_t)state.range(0));
    for (auto _ : state) {
        // Built anew in each iteration, because a digest is finished by finalize(); construction
        // and padding are therefore part of the measured time.
        MD5 m;
        m.update(data.data(), data.size());
        m.finalize();
        benchmark::DoNotOptimize(m.digest()[0]);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(64 << 10);

static void BM_ReferenceOpenSslMd5(benchmark::State& state)
{
    const auto data = bytes((size_t)state.range(0));
    unsigned char out[16];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_ReferenceOpenSslMd5)->Arg(64 << 10);

static void BM_GbkToUtf8(benchmark::State& state)
{
    const std::string in = gbk_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(gbk_to_utf8(in.c_str()));
    state.SetBytesProcessed((int64_t)(state.iterations() * in.size()));
}
BENCHMARK(BM_GbkToUtf8);

static void BM_ReferenceIconvGbkToUtf8(benchmark::State& state)
{
    const std::string in = gbk_text();
    // iconv_open takes the target encoding first. It runs once, outside the loop, so only
    // conversion is timed.
    iconv_t cd = iconv_open("UTF-8", "GBK");
    for (auto _ : state)
        benchmark::DoNotOptimize(iconv_convert(cd, in));
    iconv_close(cd);
    state.SetBytesProcessed((int64_t)(state.iterations() * in.size()));
}
BENCHMARK(BM_ReferenceIconvGbkToUtf8);

static void BM_Utf8ToGbk(benchmark::State& state)
{
    const std::string in = gbk_to_utf8(gbk_text().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(utf8_to_gbk(in.c_str()));
    // The rate counts UTF-8 input bytes, three per hanzi, so it is not directly comparable with
    // the rates of the opposite direction, which count GBK bytes.
    state.SetBytesProcessed((int64_t)(state.iterations() * in.size()));
}
BENCHMARK(BM_Utf8ToGbk);

static void BM_ReferenceIconvUtf8ToGbk(benchmark::State& state)
{
    const std::string in = gbk_to_utf8(gbk_text().c_str());
    iconv_t cd = iconv_open("GBK", "UTF-8");
    for (auto _ : state)
        benchmark::DoNotOptimize(iconv_convert(cd, in));
    iconv_close(cd);
    state.SetBytesProcessed((int64_t)(state.iterations() * in.size()));
}
BENCHMARK(BM_ReferenceIconvUtf8ToGbk);
