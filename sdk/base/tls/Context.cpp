/*
 * Builds and owns the mbed TLS objects behind one client connection. The constructors end in
 * initMbedTlsSSL, which initialises the objects, seeds the random generator, loads the trusted CAs
 * and an optional own certificate with its key, and binds the configuration to the session object
 * that sslContext() hands out. The order matters, since the session refers to the configuration,
 * and the configuration to the chains and the generator. A failing step frees what was built and
 * throws.
 */
#include "Poco/Net/Context.h"

#include "Poco/Net/SSLException.h"

#include "Logger.h"
#include "ZsrConfig.h"

#include <Poco/File.h>

#include <mbedtls/error.h>

namespace Poco {
namespace Net {

namespace {
const char* const kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
// Mixed into the generator's seed; it does not choose the protocol, which createMbedTlsSSLContext
// sets to a TLS stream.
const char kPersonalisation[] = "dtls_client";
} // namespace

std::string trustedCaLocation()
{
    return ZsrConfig::getInstance()->getString("naxo", "ca_file", kSystemCaBundle);
}

// The mode here is VERIFY_OPTIONAL, while the constructors with separate arguments default to
// VERIFY_REQUIRED. A caller that passes Params and wants a failed certificate check to end the
// connection has to set VERIFY_REQUIRED.
Context::Params::Params()
    : verificationMode(VERIFY_OPTIONAL), verificationDepth(9), loadDefaultCAs(false),
      cipherList("ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH")
{
}

// The mode goes into its member before init runs, because initMbedTlsSSL reads it from there and
// not from params.
Context::Context(Usage usage, const Params& params) : _usage(usage), _verificationMode(params.verificationMode)
{
    init(params);
}

Context::Context(Usage usage, const std::string& privateKeyFile, const std::string& certificateFile,
                 const std::string& caLocation, VerificationMode verificationMode, int verificationDepth,
                 bool loadDefaultCAs, const std::string& cipherList)
    : _usage(usage), _verificationMode(verificationMode)
{
    Params params;
    params.privateKeyFile = privateKeyFile;
    params.certificateFile = certificateFile;
    params.caLocation = caLocation;
    params.verificationMode = verificationMode;
    params.verificationDepth = verificationDepth;
    params.loadDefaultCAs = loadDefaultCAs;
    params.cipherList = cipherList;
    init(params);
}

// With no key and certificate names, initMbedTlsSSL skips both loads and the client has no
// certificate of its own to present.
Context::Context(Usage usage, const std::string& caLocation, VerificationMode verificationMode,
                 int verificationDepth, bool loadDefaultCAs, const std::string& cipherList)
    : Context(usage, std::string(), std::string(), caLocation, verificationMode, verificationDepth, loadDefaultCAs,
              cipherList)
{
}

Context::~Context()
{
    try {
        destroyMbedTlsSSLContext();
    } catch (...) {
    }
}

// Bit 0 tells the server kinds apart: TLSV1_2_SERVER_USE is 7, and 7 & 1 is 1; TLSV1_2_CLIENT_USE
// is 6 and gives 0.
bool Context::isForServerUse() const
{
    return (_usage & 1) != 0;
}

std::string Context::getMbedTlsErrorStr(int code)
{
    char text[256] = {0};
    mbedtls_strerror(code, text, sizeof(text));
    return text;
}

void Context::init(const Params& params)
{
    initMbedTlsSSL(params);
}

void Context::createMbedTlsSSLContext()
{
    // All seven objects are initialised before the first call that can fail, because the error
    // path frees every one of them.
    mbedtls_ssl_init(&_ssl);
    mbedtls_ssl_config_init(&_config);
    mbedtls_ctr_drbg_init(&_drbg);
    mbedtls_entropy_init(&_entropy);
    mbedtls_pk_init(&_privateKey);
    mbedtls_x509_crt_init(&_caChain);
    mbedtls_x509_crt_init(&_ownChain);
    // The length leaves out the terminating zero: the array has 12 bytes, of which 11 are passed.
    int rc = mbedtls_ctr_drbg_seed(&_drbg, mbedtls_entropy_func, &_entropy,
                                   reinterpret_cast<const unsigned char*>(kPersonalisation),
                                   sizeof(kPersonalisation) - 1);
    if (rc != 0) {
        throw SSLException("Cannot seed drbg", getMbedTlsErrorStr(rc), 0);
    }
    // The preset also fills in a verification mode for a client, so it has to run before
    // initMbedTlsSSL sets the requested one.
    rc = mbedtls_ssl_config_defaults(&_config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                     MBEDTLS_SSL_PRESET_DEFAULT);
    if (rc != 0) {
        throw SSLException("Cannot set mBedTlsSSL config", getMbedTlsErrorStr(rc), 0);
    }
}

void Context::initMbedTlsSSL(const Params& params)
{
    try {
        createMbedTlsSSLContext();
        const std::string location = params.caLocation.empty() ? trustedCaLocation() : params.caLocation;
        // A location that does not exist fails here, with the file-system exception.
        const bool directory = Poco::File(location).isDirectory();
        int rc = directory ? mbedtls_x509_crt_parse_path(&_caChain, location.c_str())
                           : mbedtls_x509_crt_parse_file(&_caChain, location.c_str());
        // A positive result counts certificates that did not parse; one bad
        // entry in a system bundle must not turn every connection off.
        int loaded = 0;
        // An initialised but unfilled list head has version 0, so an empty chain counts as 0 and
        // not as 1.
        for (const mbedtls_x509_crt* crt = &_caChain; crt != nullptr && crt->version != 0; crt = crt->next) {
            ++loaded;
        }
        // With 140 entries of which 2 are bad, rc is 2 and loaded 138, so the connection goes on
        // with a warning. With 3 entries that all fail in a folder, rc is 3 and loaded 0, which
        // throws.
        if (rc < 0 || (rc > 0 && loaded == 0)) {
            throw SSLContextException("Cannot load CA file/directory at " + location, getMbedTlsErrorStr(rc));
        }
        if (rc > 0) {
            naxo::printLog(0, naxo::LOG_WARN, "Context", __LINE__,
                           "%d CA certificates at %s could not be parsed, %d loaded.", rc, location.c_str(), loaded);
        }
        // The key is loaded before the certificate, since mbedtls_ssl_conf_own_cert below takes
        // the two as a pair.
        if (!params.privateKeyFile.empty()) {
            rc = mbedtls_pk_parse_keyfile(&_privateKey, params.privateKeyFile.c_str(), "");
            if (rc != 0) {
                throw SSLContextException("Error loading private key from file " + params.privateKeyFile,
                                          getMbedTlsErrorStr(rc));
            }
        }
        if (!params.certificateFile.empty()) {
            rc = mbedtls_x509_crt_parse_file(&_ownChain, params.certificateFile.c_str());
            // Stricter than for the CAs: a single unparsed certificate in the own chain is an
            // error.
            if (rc != 0) {
                throw SSLContextException("Error loading certificate from file " + params.certificateFile,
                                          getMbedTlsErrorStr(rc));
            }
            rc = mbedtls_ssl_conf_own_cert(&_config, &_ownChain, &_privateKey);
            if (rc != 0) {
                throw SSLContextException("Error set own certificate and privateKey failed", getMbedTlsErrorStr(rc));
            }
        }
        // The numbers of VerificationMode match mbed TLS's own (none 0, optional 1, required 2),
        // so the value passes through unchanged; renumbering the enum would break this.
        mbedtls_ssl_conf_authmode(&_config, int(_verificationMode) & 3);
        // The configuration keeps the address of the list head, so certificates that
        // addCACertificate appends later are found through it.
        mbedtls_ssl_conf_ca_chain(&_config, &_caChain, nullptr);
        mbedtls_ssl_conf_rng(&_config, mbedtls_ctr_drbg_random, &_drbg);
        rc = mbedtls_ssl_setup(&_ssl, &_config);
        if (rc != 0) {
            throw SSLException("Cannot setup mBedTlsSSL config", getMbedTlsErrorStr(rc), 0);
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so the objects have to be freed
        // here.
        destroyMbedTlsSSLContext();
        throw;
    }
}

void Context::destroyMbedTlsSSLContext()
{
    // Each free leaves its object initialised-empty, so a second call is harmless.
    mbedtls_x509_crt_free(&_caChain);
    mbedtls_x509_crt_free(&_ownChain);
    mbedtls_pk_free(&_privateKey);
    mbedtls_ssl_free(&_ssl);
    mbedtls_ssl_config_free(&_config);
    mbedtls_ctr_drbg_free(&_drbg);
    mbedtls_entropy_free(&_entropy);
}

// The DER bytes are parsed again into a copy at the end of the chain, so the caller keeps its
// certificate. The result is mbed TLS's: 0 or a negative code.
int Context::addChainCertificate(const mbedtls_x509_crt& certificate)
{
    return mbedtls_x509_crt_parse_der(&_ownChain, certificate.raw.p, certificate.raw.len);
}

int Context::addCACertificate(const mbedtls_x509_crt& certificate)
{
    return mbedtls_x509_crt_parse_der(&_caChain, certificate.raw.p, certificate.raw.len);
}

// These calls are accepted and leave _config as initMbedTlsSSL set it up.
void Context::enableSessionCache(bool) {}
void Context::enableSessionCache(bool, const std::string&) {}
void Context::setSessionCacheSize(std::size_t) {}
void Context::setSessionTimeout(long) {}
void Context::flushSessionCache() {}
void Context::disableStatelessSessionResumption() {}
void Context::disableProtocols(int) {}
void Context::preferServerCiphers() {}
void Context::createSSLContext() {}
void Context::initDH(const std::string&) {}
void Context::initECDH(const std::string&) {}

} // namespace Net
} // namespace Poco
