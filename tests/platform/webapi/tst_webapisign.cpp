// The date and signing helpers every cloud client shares, in a process whose
// system locale is Chinese: names and digits must not follow it; and the TLS
// configuration they share.
#include "webapisettings.h"
#include "webapisign.h"

#include "opensslhmac.h"

#include <QLocale>
#include <QSslConfiguration>
#include <QTest>
#include <openssl/sha.h>

// Compares date text, signatures and digests with fixed strings or with OpenSSL's result for the
// same bytes, and checks which authorities a configuration trusts. main() sets the locale
// variables first, then runs the slots through qExec. Slots with a _data partner run once for each
// row it adds.
class TestWebApiSign : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this first and skips the other slots if it fails, so the date checks cannot pass
    // merely because the locale was not Chinese.
    void initTestCase() { QCOMPARE(QLocale::system().name(), QStringLiteral("zh_CN")); }

    // A configured authority that gives no certificate trusts nobody, never
    // the system's store instead.
    void unloadableCaFileTrustsNobody()
    {
        CloudWebApiSettings settings;
        settings.caFile = QStringLiteral("/nonexistent/ca.pem");
        // Registered before the call that warns; the test also fails if this message never
        // arrives.
        QTest::ignoreMessage(QtWarningMsg, "no CA certificate in \"/nonexistent/ca.pem\"");
        QVERIFY(settings.sslConfiguration().caCertificates().isEmpty());
    }

    void date_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("text");
        QTest::newRow("tuesday morning") << QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), Qt::UTC)
                                         << "Tue, 05 Mar 2024 09:07:03 GMT";
        QTest::newRow("last second of 1999") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC)
                                             << "Fri, 31 Dec 1999 23:59:59 GMT";
        // Eight hours back from 07:59:59 on 1 January is 23:59:59 the day before, so weekday, day,
        // month and year all change.
        QTest::newRow("Beijing time goes to UTC")
            << QDateTime(QDate(2000, 1, 1), QTime(7, 59, 59), Qt::OffsetFromUTC, 8 * 3600)
            << "Fri, 31 Dec 1999 23:59:59 GMT";
        QTest::newRow("padded fields") << QDateTime(QDate(2024, 1, 5), QTime(8, 9, 10), Qt::UTC)
                                       << "Fri, 05 Jan 2024 08:09:10 GMT";
        QTest::newRow("end of year") << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::UTC)
                                     << "Sun, 31 Dec 2023 23:59:59 GMT";
        // 02:30 on 1 March less eight hours is 18:30 on 29 February, as 2024 is a leap year.
        QTest::newRow("local time goes to UTC")
            << QDateTime(QDate(2024, 3, 1), QTime(2, 30, 0), Qt::OffsetFromUTC, 8 * 3600)
            << "Thu, 29 Feb 2024 18:30:00 GMT";
        QTest::newRow("monday, midnight") << QDateTime(QDate(2026, 2, 16), QTime(0, 0, 0), Qt::UTC)
                                          << "Mon, 16 Feb 2026 00:00:00 GMT";
        QTest::newRow("five-digit year") << QDateTime(QDate(10000, 7, 4), QTime(12, 0, 1), Qt::UTC)
                                         << "Tue, 04 Jul 10000 12:00:01 GMT";
    }
    void date()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, text);
        QCOMPARE(gmtDateString(moment), text);
        // A default-constructed QLocale follows this setting, which is separate from the system
        // locale, so the second comparison covers formatting through either.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        QCOMPARE(gmtDateString(moment), text);
        QLocale::setDefault(QLocale::c());
    }

    void now()
    {
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const QString text = gmtDateString();
        // Drops the four characters " GMT", which the format does not cover. The parsed value
        // therefore counts as local time, and its date and time are relabelled as UTC below before
        // comparing.
        const QDateTime parsed =
            QLocale::c().toDateTime(text.left(text.size() - 4), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
        QVERIFY2(parsed.isValid(), qPrintable(text));
        // The text holds whole seconds and the reference was moved back by one, so a gap of up to
        // two seconds is accepted.
        QVERIFY(qAbs(QDateTime(parsed.date(), parsed.time(), Qt::UTC).secsTo(before)) <= 2);
    }

    void signature_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("translation origin")
            << QByteArray("TmV2ZXJMb2dUaGlzK1NlY3JldC9Ub28=")
            << QByteArray("host: localhost\ndate: Tue, 05 Mar 2024 09:07:03 GMT\nPOST /v2/its HTTP/1.1\n"
                          "digest: SHA-256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
        QTest::newRow("empty message") << QByteArray("k") << QByteArray();
        // HMAC-SHA256 hashes a key longer than its 64-byte block before use. The message ends in a
        // NUL byte, which is lost if the length is taken as for a C string.
        QTest::newRow("key longer than a block") << QByteArray(200, 'x') << QByteArray("中文").append('\0');
    }
    void signature()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, message);
        // The two functions take key and message in opposite order.
        QCOMPARE(hmacSha256Base64(message, key), opensslHmacBase64(key, message));
    }

    void digest()
    {
        const QByteArray body = "{\"common\":{\"app_id\":\"5e0c7a1f\"}}";
        unsigned char md[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char *>(body.constData()), size_t(body.size()), md);
        // The digest is raw bytes that may include NUL, so its length is passed explicitly.
        QCOMPARE(sha256Base64(body), QByteArray(reinterpret_cast<const char *>(md), SHA256_DIGEST_LENGTH).toBase64());
        QCOMPARE(sha256Base64(QByteArray()), QByteArray("47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="));
    }
};

int main(int argc, char **argv)
{
    // Set before the application object, whose construction takes the locale from the environment.
    // LC_ALL overrides LANG and the other LC_ variables, so the caller's settings cannot win.
    qputenv("LANG", "zh_CN.UTF-8");
    qputenv("LC_ALL", "zh_CN.UTF-8");
    QCoreApplication app(argc, argv);
    TestWebApiSign test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webapisign.moc"
