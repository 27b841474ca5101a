// CBC encryption of 1 MiB by the assistant's cipher against OpenSSL's own
// AES-256-CBC over the same bytes.
#include "qaesencryption.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <QByteArray>

namespace {

// A multiple of both 16 and 32, so neither cipher has a partial block to pad.
constexpr int kSize = 1 << 20;

QByteArray input()
{
    QByteArray data(kSize, Qt::Uninitialized);
    for (int i = 0; i < kSize; ++i)
        data[i] = static_cast<char>(i * 131 + 7);
    return data;
}

const QByteArray key = QByteArray(32, '\x5a');
// QAESEncryption takes a 32-byte iv in CBC mode; OpenSSL reads just the first 16 bytes of it.
const QByteArray iv = QByteArray(32, '\xa5');

void QAESEncryptionCbc(benchmark::State &state)
{
    const QByteArray data = input();
    QAESEncryption aes(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::ISO);
    for (auto _ : state) {
        // Each call returns a new array, so creating it is part of the measured time; the OpenSSL
        // loop reuses one buffer.
        QByteArray out = aes.encode(data, key, iv);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(QAESEncryptionCbc)->Unit(benchmark::kMicrosecond);

void OpenSslAes256Cbc(benchmark::State &state)
{
    const QByteArray data = input();
    QByteArray out(kSize + 16, Qt::Uninitialized);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int length = 0;
        int final = 0;
        auto *o = reinterpret_cast<unsigned char *>(out.data());
        // Setting key and iv anew restarts the chain, so each iteration encrypts the same bytes to
        // the same output.
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(iv.constData()));
        // With padding off, EVP_EncryptFinal_ex adds no bytes, and it would fail for a length that
        // is no multiple of 16.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, o, &length, reinterpret_cast<const unsigned char *>(data.constData()), kSize);
        EVP_EncryptFinal_ex(ctx, o + length, &final);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(OpenSslAes256Cbc)->Unit(benchmark::kMicrosecond);

} // namespace
