// tz_cloudauth_writer FILE: reads the credential list (a JSON array of
// {"name", "appid", "appkey", "appsecret"}) from standard input and writes it
// to FILE encrypted as the assistant reads "cloudauth.dat". Exits 1 on input
// that is no JSON array or a file that cannot be written.
#include "passphrasecipher.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tz_cloudauth_writer FILE < credentials.json\n");
        return 2;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 1;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    if (!document.isArray()) {
        std::fprintf(stderr, "tz_cloudauth_writer: the input is no JSON array\n");
        return 1;
    }
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    const QByteArray encrypted = PassPhraseCipher::encrypt(document.toJson(QJsonDocument::Compact));
    if (encrypted.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(encrypted) != encrypted.size()
        || !out.commit()) {
        std::fprintf(stderr, "tz_cloudauth_writer: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
