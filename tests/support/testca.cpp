/*
 * Makes short-lived EC certificates for tests by running the openssl command-line tool inside a
 * folder the caller gives. The authority comes first: make writes ca.key and ca.pem there,
 * remembers the folder, and then has issue sign the localhost certificate with those two files.
 * Further calls to issue depend on the same folder and authority files, while selfSigned needs
 * only the folder. All runs go through one helper that turns a failure into a warning and false.
 */
#include "testca.h"

#include <QDebug>
#include <QFile>
#include <QProcess>

namespace {

bool openssl(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // Merging the channels puts openssl's error text, which it writes to stderr, into the readAll
    // of the warning below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // The wait also returns false when openssl cannot be started. The exit status is tested before
    // the exit code because the code means nothing after a crash.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "openssl" << arguments << "failed:" << process.readAll();
        return false;
    }
    return true;
}

} // namespace

bool TestCa::make(const QString &dir, TestCa *ca)
{
    // With -nodes the key is written unencrypted, so openssl never stops to ask for a passphrase.
    const QStringList ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    if (!openssl(dir, QStringList{"req", "-x509"} + ecKey
                          + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Test CA",
                                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                        "keyUsage=critical,keyCertSign,cRLSign"}))
        return false;
    // Must be set before issue, which runs in this folder and builds its paths from it. If issue
    // then fails, dir and caFile stay filled although make returns false.
    ca->dir = dir;
    ca->caFile = dir + QStringLiteral("/ca.pem");
    Server server;
    if (!ca->issue(QStringLiteral("server"), QStringLiteral("/CN=localhost"), QStringLiteral("DNS:localhost,IP:127.0.0.1"),
                   &server))
        return false;
    ca->certFile = server.certFile;
    ca->keyFile = server.keyFile;
    return true;
}

bool TestCa::issue(const QString &name, const QString &subject, const QString &san, Server *server) const
{
    // The extensions are handed over at the signing step through this file, as openssl x509 -req
    // does not take them from the request by default.
    QFile extensions(dir + QLatin1Char('/') + name + QStringLiteral(".ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("basicConstraints=CA:FALSE\n"
                     "keyUsage=critical,digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n");
    if (!san.isEmpty())
        extensions.write("subjectAltName=" + san.toUtf8() + "\n");
    // Closing flushes the text to disk before openssl reads it.
    extensions.close();

    const QStringList ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // Two runs: a key with its signing request, then the authority's signature on that request.
    // The second is skipped if the first fails, and server is left unchanged unless both succeed.
    const bool made =
        openssl(dir, QStringList{"req"} + ecKey
                         + QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj", subject})
        && openssl(dir, {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"});
    if (!made)
        return false;
    server->certFile = dir + QLatin1Char('/') + name + QStringLiteral(".pem");
    server->keyFile = dir + QLatin1Char('/') + name + QStringLiteral(".key");
    return true;
}

bool TestCa::selfSigned(const QString &name, const QString &subject, const QString &san, Server *server) const
{
    QStringList arguments = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                             "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", subject};
    if (!san.isEmpty())
        arguments << "-addext" << "subjectAltName=" + san;
    if (!openssl(dir, arguments))
        return false;
    server->certFile = dir + QLatin1Char('/') + name + QStringLiteral(".pem");
    server->keyFile = dir + QLatin1Char('/') + name + QStringLiteral(".key");
    return true;
}
