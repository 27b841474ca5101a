/*
 * Declares the TLS layer's exceptions: they descend from SSLException, itself a NetException, so
 * handlers for network errors catch them too, and a handler for a derived type must come first.
 */
#ifndef NAXO_TLS_SSLEXCEPTION_H
#define NAXO_TLS_SSLEXCEPTION_H

#include "Poco/Net/NetSSL.h"

#include <Poco/Net/NetException.h>

namespace Poco {
namespace Net {

POCO_DECLARE_EXCEPTION(NetSSL_API, SSLException, NetException)
POCO_DECLARE_EXCEPTION(NetSSL_API, SSLContextException, SSLException)
POCO_DECLARE_EXCEPTION(NetSSL_API, InvalidCertificateException, SSLException)
POCO_DECLARE_EXCEPTION(NetSSL_API, CertificateValidationException, SSLException)
POCO_DECLARE_EXCEPTION(NetSSL_API, SSLConnectionUnexpectedlyClosedException, SSLException)

} // namespace Net
} // namespace Poco

#endif
