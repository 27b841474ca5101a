/*
 * Builds and takes apart the frames exchanged with the cloud, so that tests can play its side. A
 * message is serialised, deflated if wanted, encrypted under a key derived from the stream number,
 * and wrapped in an envelope; decoding undoes these layers in reverse. The envelope carries the
 * stream number and both flags outside the encryption, which is how the decoder finds the key and
 * the steps to undo. Two builders fill result and acknowledgement messages for the encoder. The
 * functions share constants but no changing state, so they can be called in any order.
 */
#include "CloudCodec.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <zlib.h>

#include <cstdio>
#include <memory>

namespace pbtp = com::sarnova::naxo::api::protocol;

namespace CloudCodec {

namespace {

// One AES block of 16 characters, used in CBC mode only.
const char kIv[] = "3817263544918270";
// The build setting has to be a string literal; packetKey reads its bytes 0 to 15.
const char kConstant[] = NAXO_PACKET_KEY;

// Does both directions. On false, out may hold scratch bytes, so callers must go by the return
// value.
bool aes(bool encrypt, const std::string& key, const std::string& in, std::string& out, bool cbc)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const EVP_CIPHER* type = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    // OpenSSL takes the key as a bare pointer and reads 16 bytes for AES-128, so the length has to
    // be checked here.
    if (key.size() != 16
        || EVP_CipherInit_ex(ctx.get(), type, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                             cbc ? reinterpret_cast<const unsigned char*>(kIv) : nullptr, encrypt ? 1 : 0)
            != 1)
        return false;
    // Leaves room for the padding, which adds 1 to 16 bytes. The surplus is cut off at the end.
    out.assign(in.size() + 32, '\0');
    int n = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(&out[0]);
    // Update writes whole blocks and Final the rest behind them: 20 plain bytes give 16 and then
    // 16 more. When decrypting, Final is also where a wrong length or bad padding is noticed.
    if (EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(in.data()), int(in.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), o + n, &tail) != 1)
        return false;
    out.resize(size_t(n + tail));
    return true;
}

} // namespace

std::string packetKey(int streamNo)
{
    char digits[16];
    // The longest int takes 11 characters, so it fits, and n is at least 1, which keeps the modulo
    // below defined.
    const int n = std::snprintf(digits, sizeof digits, "%d", streamNo);
    std::string key;
    // Repeats the digits over 16 bytes and XORs them with the constant: stream 12 uses 1, 2, 1, 2
    // and so on.
    for (int i = 0; i < 16; ++i)
        key += char(digits[i % n] ^ kConstant[i]);
    return key;
}

std::string aesEncrypt(const std::string& key, const std::string& plain, bool cbc)
{
    std::string out;
    // Empty means failure and can't be mistaken for a result, because padding turns even an empty
    // plain text into 16 bytes.
    return aes(true, key, plain, out, cbc) ? out : std::string();
}

bool aesDecrypt(const std::string& key, const std::string& cipher, std::string& plain, bool cbc)
{
    return aes(false, key, cipher, plain, cbc);
}

std::string deflate(const std::string& data)
{
    // compress2 takes the buffer's capacity in size and puts the real length there. compressBound
    // is the worst case, so the output always fits.
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return std::string();
    out.resize(size);
    return out;
}

bool inflate(const std::string& data, std::string& out)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    out.clear();
    int rc = Z_OK;
    char buf[16384];
    // The inflated length isn't known beforehand, so output is collected in pieces of up to 16
    // KiB. A truncated stream runs out of input, gets Z_BUF_ERROR and leaves the loop.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        // The leading :: picks zlib's function; without it the name would mean the function we are
        // in.
        rc = ::inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    // Anything but a stream read to its end is a failure, though out may then hold the part
    // already inflated.
    return rc == Z_STREAM_END;
}

bool rsaDecrypt(const std::string& privateKeyPem, const std::string& cipher, std::string& plain)
{
    // Despite its name, privateKeyPem is the path of the key file, not the PEM text.
    FILE* f = std::fopen(privateKeyPem.c_str(), "r");
    if (!f)
        return false;
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!key)
        return false;
    // Declared before the context, so the key is freed after it.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> keyHold(key, EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                    EVP_PKEY_CTX_free);
    size_t len = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_decrypt(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(cipher.data()),
                            cipher.size())
            != 1)
        return false;
    plain.assign(len, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]), &len,
                         reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size())
        != 1)
        return false;
    plain.resize(len);
    return true;
}

std::string encodeFrame(const NAXODataMsg::NAXOCSMsg& cs, const FrameOptions& options)
{
    std::string payload = cs.SerializeAsString();
    // The size before compression decides: 512 bytes stay as they are, 513 are deflated.
    const bool compress = options.compress == 1 || (options.compress == -1 && payload.size() > 512);
    if (compress)
        payload = deflate(payload);
    return encodePayloadFrame(payload, compress, options);
}

std::string encodePayloadFrame(std::string payload, bool compress, const FrameOptions& options)
{
    // Encryption comes after compression, since encrypted bytes hardly compress. A value other
    // than 1 leaves the payload plain but still goes into the envelope; decodeFrame refuses those
    // other than 0.
    if (options.encrypted == 1)
        payload = aesEncrypt(packetKey(options.streamNo), payload);
    pbtp::NAXOPBTPMSG msg;
    msg.set_mtype(pbtp::PBTP_TYPE_STREAM);
    msg.set_mversion(1);
    pbtp::StreamInfo* si = msg.mutable_mstream()->mutable_mstreaminfo();
    si->set_mstreamno(options.streamNo);
    si->set_mencrypted(static_cast<pbtp::EncryptType>(options.encrypted));
    si->set_mcompressed(compress ? pbtp::COMPRESS_ZLIB : pbtp::COMPRESS_NONE);
    // Exactly one data element, as decodeFrame demands.
    msg.mutable_mstream()->add_mstreamdata()->set_mdata(payload);
    return msg.SerializeAsString();
}

bool decodeFrame(const std::string& frame, DecodedFrame& out, std::string* reason)
{
    auto fail = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!out.envelope.ParseFromString(frame))
        return fail("envelope does not parse");
    // Tests one bit, so a type that combines the stream bit with others passes as well.
    if (!(out.envelope.mtype() & 0x100))
        return fail("no stream");
    const auto& stream = out.envelope.mstream();
    if (stream.mstreamdata_size() != 1)
        return fail("not exactly one data element");
    std::string payload = stream.mstreamdata(0).mdata();
    const auto& si = stream.mstreaminfo();
    if (si.mencrypted() == 1) {
        std::string plain;
        if (!aesDecrypt(packetKey(si.mstreamno()), payload, plain))
            return fail("payload does not decrypt");
        payload = plain;
    } else if (si.mencrypted() != 0) {
        return fail("unknown encryption");
    }
    if (si.mcompressed() == 1) {
        std::string inflated;
        if (!inflate(payload, inflated))
            return fail("payload does not inflate");
        payload = inflated;
    }
    // Stored before the last parse, so a caller can look at the bytes even when the CS message
    // doesn't parse.
    out.payloadPlain = payload;
    if (!out.cs.ParseFromString(payload))
        return fail("CS message does not parse");
    return true;
}

NAXODataMsg::NAXOCSMsg resultMessage(const ResultSpec& answer)
{
    NAXODataMsg::NAXOCSMsg cs;
    cs.set_mmsgtype(static_cast<NAXODataMsg::CsMsgType>(answer.kind));
    cs.mutable_mmetadata()->set_msessionid(answer.sid);
    NAXODataMsg::StructDownloadDataResult* result = cs.mutable_mdownloadresult();
    result->set_mretcode(answer.retCode);
    result->set_mdescripion(answer.des);
    NAXODataMsg::StructData* data = result->mutable_mstructdata();
    data->mutable_mstreaminfo()->set_mstreamid(answer.streamId);
    data->mutable_mstreaminfo()->set_mframeid(answer.frameId);
    data->mutable_mstreaminfo()->set_mdatastatus(static_cast<NAXODataMsg::DataStatus>(answer.status));
    data->mutable_mcontent()->set_mdata(answer.data);
    (*data->mutable_mdataparams())["args"] = answer.argsJson;
    // An empty text leaves the key out of the map altogether, instead of storing an empty value.
    if (!answer.contentArgsJson.empty())
        (*data->mutable_mcontent()->mutable_mdatacontentparams())["args"] = answer.contentArgsJson;
    return cs;
}

NAXODataMsg::NAXOCSMsg ackMessage(const std::string& streamId, int frameId, int retCode, const std::string& des)
{
    NAXODataMsg::NAXOCSMsg cs;
    cs.set_mmsgtype(NAXODataMsg::CS_MSG_UPLOAD_RESPONSE);
    cs.mutable_muploadresponse()->set_mretcode(retCode);
    cs.mutable_muploadresponse()->set_mframeid(frameId);
    cs.mutable_muploadresponse()->set_mdescripion(des);
    (*cs.mutable_muploadresponse()->mutable_muploadparams())["stmid"] = streamId;
    return cs;
}

} // namespace CloudCodec
