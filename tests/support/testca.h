#pragma once

#include <QString>

// A certificate authority and a server certificate for "localhost" and
// 127.0.0.1 signed by it, made with the openssl tool in a folder of the test.
struct TestCa
{
    QString caFile;   // the authority's certificate (PEM)
    QString certFile; // the server's certificate (PEM)
    QString keyFile;  // the server's private key (PEM)
    QString dir;      // where the authority's files are

    // Writes the files into dir; false (with a warning) when openssl fails.
    static bool make(const QString &dir, TestCa *ca);

    // A further server certificate signed by this authority, in the
    // authority's folder as name.pem and name.key: subject such as
    // "/CN=host", san the subjectAltName value ("DNS:a,IP:127.0.0.1"; empty
    // for none).
    struct Server
    {
        QString certFile;
        QString keyFile;
    };
    bool issue(const QString &name, const QString &subject, const QString &san, Server *server) const;
    // A server certificate signed by its own key, not by this authority.
    bool selfSigned(const QString &name, const QString &subject, const QString &san, Server *server) const;
};
