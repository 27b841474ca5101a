#ifndef NAXO_TLS_NETSSL_H
#define NAXO_TLS_NETSSL_H

// The SDK's own TLS layer on mbed TLS, internal to libnaxo (hidden
// visibility, no export macro); it stands in front of Poco's NetSSL headers.
#include <Poco/Net/Net.h>

#define NetSSL_API

#endif
