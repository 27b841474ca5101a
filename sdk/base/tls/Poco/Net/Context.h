#ifndef NAXO_TLS_CONTEXT_H
#define NAXO_TLS_CONTEXT_H

#include "Poco/Net/NetSSL.h"

#include <Poco/AutoPtr.h>
#include <Poco/RefCountedObject.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <cstddef>
#include <string>

namespace Poco {
namespace Net {

// Every mbed TLS object one client connection needs, the TLS session state
// included: one Context serves one connected socket at a time.
class Context : public Poco::RefCountedObject {
public:
    using Ptr = Poco::AutoPtr<Context>;

    // Odd values are server kinds; every Context configures a client end.
    enum Usage {
        CLIENT_USE = 0,
        SERVER_USE = 1,
        TLSV1_CLIENT_USE = 2,
        TLSV1_SERVER_USE = 3,
        TLSV1_1_CLIENT_USE = 4,
        TLSV1_1_SERVER_USE = 5,
        TLSV1_2_CLIENT_USE = 6,
        TLSV1_2_SERVER_USE = 7,
    };

    enum VerificationMode {
        VERIFY_NONE = 0,
        VERIFY_OPTIONAL = 1,
        VERIFY_REQUIRED = 2,
    };

    struct Params {
        Params();

        std::string privateKeyFile;
        std::string certificateFile;
        std::string caLocation; // empty: the trusted CAs of the setting
        VerificationMode verificationMode;
        int verificationDepth;
        bool loadDefaultCAs;
        std::string cipherList;
        std::string dhParamsFile;
        std::string ecdhCurve;
    };

    Context(Usage usage, const Params& params);
    Context(Usage usage, const std::string& privateKeyFile, const std::string& certificateFile,
            const std::string& caLocation, VerificationMode verificationMode = VERIFY_REQUIRED,
            int verificationDepth = 9, bool loadDefaultCAs = false,
            const std::string& cipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
    Context(Usage usage, const std::string& caLocation, VerificationMode verificationMode = VERIFY_REQUIRED,
            int verificationDepth = 9, bool loadDefaultCAs = false,
            const std::string& cipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");

    Usage usage() const { return _usage; }
    bool isForServerUse() const;
    VerificationMode verificationMode() const { return _verificationMode; }

    static std::string getMbedTlsErrorStr(int code);

    int addChainCertificate(const mbedtls_x509_crt& certificate);
    int addCACertificate(const mbedtls_x509_crt& certificate);
    void enableExtendedCertificateVerification(bool flag) { extendedCertificateVerification = flag; }
    bool extendedCertificateVerificationEnabled() const { return extendedCertificateVerification; }

    // Kept for the interface of a TLS extension; no session cache exists.
    void enableSessionCache(bool flag = true);
    void enableSessionCache(bool flag, const std::string& sessionIdContext);
    bool sessionCacheEnabled() const { return false; }
    void setSessionCacheSize(std::size_t size);
    std::size_t getSessionCacheSize() const { return 0; }
    void setSessionTimeout(long seconds);
    long getSessionTimeout() const { return 0; }
    void flushSessionCache();
    void disableStatelessSessionResumption();
    void disableProtocols(int protocols);
    void preferServerCiphers();

    mbedtls_ssl_context* sslContext() { return &_ssl; }
    mbedtls_ssl_config* sslConfig() { return &_config; }

protected:
    ~Context() override;

private:
    void init(const Params& params);
    void initMbedTlsSSL(const Params& params);
    void createMbedTlsSSLContext();
    void destroyMbedTlsSSLContext();
    void createSSLContext();
    void initDH(const std::string& dhFile);
    void initECDH(const std::string& curve);

    Usage _usage;
    VerificationMode _verificationMode;
    bool extendedCertificateVerification = true;
    mbedtls_ssl_context _ssl;
    mbedtls_ssl_config _config;
    mbedtls_ctr_drbg_context _drbg;
    mbedtls_entropy_context _entropy;
    mbedtls_pk_context _privateKey;
    mbedtls_x509_crt _caChain;
    mbedtls_x509_crt _ownChain;
};

// Where the trusted CA certificates are: key "ca_file" (a bundle or a
// folder) of section "naxo" of zsr.cfg, by default the system bundle.
std::string trustedCaLocation();

} // namespace Net
} // namespace Poco

#endif
