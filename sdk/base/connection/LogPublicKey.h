#ifndef NAXO_CONNECTION_LOGPUBLICKEY_H
#define NAXO_CONNECTION_LOGPUBLICKEY_H

// PEM text of the log service's RSA public key (build setting
// NAXO_LOG_RSA_PUBLIC_KEY), for RsaCipher.
const char* logRsaPublicKey();

#endif
