/*
 * Assembles the expected signed URL on its own and compares it with the result of buildAuthUrl:
 * query order, percent encoding and the exact text under the signature. Expected signatures come
 * from opensslHmacBase64, and most tests pass the date in so the result is repeatable. The test
 * without a date reads it back from the URL and signs again with it. A separate table pins the
 * codes that socketErrorCode returns.
 */
#include "cloudwebapi.h"

#include "opensslhmac.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

namespace {

// The value of name in a raw (encoded) query, without decoding it.
QString rawItem(const QString &query, const QString &name)
{
    // Splitting the encoded text is sound because an ampersand inside a value would appear as %26.
    // A missing item and an empty one both give an empty string.
    for (const QString &item : query.split(QLatin1Char('&'))) {
        if (item.startsWith(name + QLatin1Char('=')))
            return item.mid(name.size() + 1);
    }
    return QString();
}

} // namespace

class TestCloudWebApi : public QObject
{
    Q_OBJECT
private slots:
    // The signed date needs English names whatever the user's locale. Under a German default, a
    // date formatted through the locale would not match the pattern in nowSignsTheDateItSends.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void signedUrl_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("withoutQuery");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("reserved"); // what the authorization's base64 holds
        QTest::newRow("dictation") << "wss://iat.cloud.test/v2/iat"
                                   << "iat.cloud.test"
                                   << "/v2/iat"
                                   << "wss://iat.cloud.test/v2/iat"
                                   << "0f1e2d3c4b5a69788796a5b4c3d2e1f0" << QByteArray();
        // This key puts "+", "/" and "=" padding into the authorization.
        QTest::newRow("own query replaced, port kept, reserved characters")
            << "wss://localhost:4443/v2/tts?lang=en&date=old"
            << "localhost"
            << "/v2/tts"
            << "wss://localhost:4443/v2/tts"
            << ">>>???" << QByteArray("+/=");
    }
    void signedUrl()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QString, withoutQuery);
        QFETCH(QString, key);
        QFETCH(QByteArray, reserved);
        const QString secret = QStringLiteral("TmL6XSXNs8wMkSmgZ6WiR2XzxJ0Ht21=");
        const QString date = QStringLiteral("Fri, 05 Jan 2024 08:09:10 GMT");

        const QUrl url = buildAuthUrl(QStringLiteral("GET"), endpoint, key, secret, date);
        QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), withoutQuery);

        // The signed host carries no port and the path no query: for the localhost row the text
        // has "localhost" and "/v2/tts", without 4443 or lang=en.
        const QByteArray origin = ("host: " + host + "\ndate: " + date + "\nGET " + path + " HTTP/1.1").toUtf8();
        const QByteArray signature = opensslHmacBase64(secret.toUtf8(), origin);
        const QByteArray authorization = ("api_key=\"" + key
                                          + "\", algorithm=\"hmac-sha256\", headers=\"host date request-line\", "
                                            "signature=\""
                                          + QString::fromLatin1(signature) + "\"")
                                             .toUtf8()
                                             .toBase64();

        // The encoded form is compared because a decoded query would look the same whether or not
        // the reserved characters had been escaped.
        const QString raw = url.query(QUrl::FullyEncoded);
        QCOMPARE(raw.section(QLatin1Char('&'), 0, 0).section(QLatin1Char('='), 0, 0), QStringLiteral("authorization"));
        QCOMPARE(raw.section(QLatin1Char('&'), 1, 1).section(QLatin1Char('='), 0, 0), QStringLiteral("date"));
        QCOMPARE(raw.section(QLatin1Char('&'), 2, 2).section(QLatin1Char('='), 0, 0), QStringLiteral("host"));
        // Two separators mean exactly three items, so the endpoint's own lang and old date are
        // gone and not merely followed by the new ones.
        QCOMPARE(raw.count(QLatin1Char('&')), 2);

        QString encodedAuthorization = QString::fromLatin1(authorization);
        // The replacements contain none of the three characters searched for, so the order of
        // these calls does not matter.
        encodedAuthorization.replace("+", "%2B").replace("/", "%2F").replace("=", "%3D");
        // Makes sure the row really exercises the escapes; with an empty list the loop checks
        // nothing.
        for (char c : reserved)
            QVERIFY(authorization.contains(c));
        QCOMPARE(rawItem(raw, "authorization"), encodedAuthorization);
        QCOMPARE(rawItem(raw, "date"), QStringLiteral("Fri%2C%2005%20Jan%202024%2008%3A09%3A10%20GMT"));
        QCOMPARE(rawItem(raw, "host"), host);
        // Many query decoders read a plus as a space, which would corrupt the base64, so it may
        // only appear as %2B.
        QVERIFY(!raw.contains(QLatin1Char('+')));
        // What goes on the wire is the same text.
        QVERIFY(url.toEncoded().endsWith(raw.toLatin1()));
    }

    void signatureOriginHasNoTrailingBreak()
    {
        const QString date = QStringLiteral("Fri, 05 Jan 2024 08:09:10 GMT");
        const QUrl url = buildAuthUrl("GET", "wss://h.test/v2/iat", "k", "s", date);
        // The item is percent-decoded first and base64-decoded second, the reverse of how it was
        // built.
        const QByteArray authorization =
            QByteArray::fromBase64(QUrlQuery(url).queryItemValue("authorization", QUrl::FullyDecoded).toLatin1());
        const QByteArray exact = opensslHmacBase64("s", "host: h.test\ndate: " + date.toUtf8() + "\nGET /v2/iat HTTP/1.1");
        // A line break after the request line, or CRLF between lines, changes the whole HMAC, so
        // these two variants must not be found.
        const QByteArray trailing =
            opensslHmacBase64("s", "host: h.test\ndate: " + date.toUtf8() + "\nGET /v2/iat HTTP/1.1\n");
        const QByteArray crlf =
            opensslHmacBase64("s", "host: h.test\r\ndate: " + date.toUtf8() + "\r\nGET /v2/iat HTTP/1.1");
        QVERIFY(authorization.contains("signature=\"" + exact + "\""));
        QVERIFY(!authorization.contains(trailing));
        QVERIFY(!authorization.contains(crlf));
    }

    void nowSignsTheDateItSends()
    {
        const QUrl url = buildAuthUrl("GET", "wss://h.test/v2/tts", "k", "s");
        const QUrlQuery query(url);
        const QString date = query.queryItemValue("date", QUrl::FullyDecoded);
        QVERIFY(QRegularExpression("^[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT$")
                    .match(date)
                    .hasMatch());
        // Signing again with the date taken from the URL gives the same URL only if the date sent
        // is also the one signed; two separate clock readings could differ by a second.
        QCOMPARE(url, buildAuthUrl("GET", "wss://h.test/v2/tts", "k", "s", date));
    }

    void errorTable_data()
    {
        QTest::addColumn<int>("socketError");
        QTest::addColumn<int>("code");
        // The inputs are QAbstractSocket::SocketError values, where -1 is the unknown error. It
        // has its own row in the table and gives 0, unlike the out-of-range 99.
        QTest::newRow("unknown") << -1 << 0;
        QTest::newRow("refused") << 0 << 1;
        QTest::newRow("remote closed") << 1 << 2;
        QTest::newRow("access") << 3 << 600;
        QTest::newRow("datagram too large skips 602") << 6 << 603;
        QTest::newRow("proxy authentication") << 12 << 105;
        QTest::newRow("TLS handshake") << 13 << 6;
        QTest::newRow("temporary, last row") << 22 << 699;
        // The table covers -1 to 22, and these two rows test one step past each end, where an
        // unchecked lookup would read outside it.
        QTest::newRow("outside: 23") << 23 << 99;
        QTest::newRow("outside: -2") << -2 << 99;
    }
    void errorTable()
    {
        QFETCH(int, socketError);
        QFETCH(int, code);
        QCOMPARE(socketErrorCode(socketError), code);
    }
};

QTEST_GUILESS_MAIN(TestCloudWebApi)
#include "tst_cloudwebapi.moc"
