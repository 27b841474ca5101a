#pragma once

#include <QString>

// A certificate authority and a server certificate for "localhost" and
// 127.0.0.1 signed by it, made with the openssl tool in a folder of the test.
struct TestCa
{
    QString caFile;   // the authority's certificate (PEM)
    QString certFile; // the server's certificate (PEM)
    QString keyFile;  // the server's private key (PEM)

    // Writes the files into dir; false (with a warning) when openssl fails.
    static bool make(const QString &dir, TestCa *ca);
};
