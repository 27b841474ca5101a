#include "RandomKey.h"

#include "Logger.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

#include <mutex>

namespace {

const char kTag[] = "RandomKey";
// The ten digits, both cases of the letters and the underscore: 63 characters.
const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
const unsigned kAlphabetSize = sizeof kAlphabet - 1;
// Bytes at or above the largest multiple of the size are drawn again, so every
// character is equally likely.
const unsigned kByteLimit = 256 / kAlphabetSize * kAlphabetSize;

// The process-wide generator, seeded once from the system's entropy.
struct Generator {
    std::mutex lock;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    int seeded = -1;

    Generator()
    {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        static const unsigned char personal[] = "naxo_key";
        seeded = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, personal, sizeof personal - 1);
        if (seeded != 0)
            naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "ctr_drbg_seed, ret=%d.", seeded);
    }
    // Lives until the process ends: keys may be asked for from any thread at any time.
    ~Generator() = delete;
};

Generator& generator()
{
    static Generator* g = new Generator();
    return *g;
}

} // namespace

std::string genRandomKey()
{
    std::string key;
    key.reserve(16);
    Generator& g = generator();
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.seeded != 0)
        return std::string();
    while (key.size() < 16) {
        unsigned char raw[32];
        const int rc = mbedtls_ctr_drbg_random(&g.drbg, raw, sizeof raw);
        if (rc != 0) {
            naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "ctr_drbg_random, ret=%d.", rc);
            return std::string();
        }
        for (unsigned char b : raw)
            if (b < kByteLimit && key.size() < 16)
                key += kAlphabet[b % kAlphabetSize];
    }
    return key;
}
