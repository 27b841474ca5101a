// The cipher's ECB encryption against OpenSSL's table code on the same work:
// AES-NI and the SSSE3 path are masked, so both run plain table lookups.
#include "AesEncDec.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// OpenSSL reads its capability mask when it is loaded: run again with it set.
__attribute__((constructor)) void mask_aesni(int, char** argv, char**)
{
    if (!std::getenv("OPENSSL_ia32cap")) {
        setenv("OPENSSL_ia32cap", "~0x200020000000000", 1);
        execv("/proc/self/exe", argv);
    }
}

} // namespace

static void BM_WkxAesEcbEncode(benchmark::State& state)
{
    const size_t n = (size_t)state.range(0);
    std::vector<uint8_t> src(n, 7), out(n + 40);
    WKX::AesEncDec aes;
    aes.set_keys(kKey, nullptr);
    uint32_t len = 0;
    for (auto _ : state) {
        aes.aes_encode(src.data(), (int32_t)n, out.data(), &len);
        benchmark::DoNotOptimize(out[4]);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * n));
}
BENCHMARK(BM_WkxAesEcbEncode)->Arg(4096);

static void BM_ReferenceOpenSslAesEcbEncode(benchmark::State& state)
{
    const size_t n = (size_t)state.range(0);
    std::vector<uint8_t> src(n, 7), out(n + 32);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int a = 0, b = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey, nullptr);
        EVP_EncryptUpdate(ctx, out.data(), &a, src.data(), (int)n);
        EVP_EncryptFinal_ex(ctx, out.data() + a, &b);
        benchmark::DoNotOptimize(out[0]);
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed((int64_t)(state.iterations() * n));
}
BENCHMARK(BM_ReferenceOpenSslAesEcbEncode)->Arg(4096);
