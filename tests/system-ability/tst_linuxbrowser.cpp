// The browser and map abilities hand their URLs to the desktop's URL handler:
// here a recorder registered for http and https.
#include <QDesktopServices>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <thread>

#include "abilitycode.h"
#include "abilitytest.h"
#include "linuxbrowser.h"
#include "linuxmap.h"
#include "messagelog.h"

// Keeps the encoded URL and the calling thread of each request in two lists that grow in step, so
// entry i of one belongs to entry i of the other.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QByteArray> urls;
    QList<QThread *> threads;
public slots:
    // QDesktopServices finds this slot by the name given to setUrlHandler, so renaming it or
    // changing its QUrl parameter would make the handler refuse URLs.
    void open(const QUrl &url)
    {
        // The encoded bytes keep the percent escapes visible, which is what the expected URLs are
        // compared against.
        urls << url.toEncoded();
        threads << QThread::currentThread();
    }
};

class TestLinuxBrowser : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void urls_data();
    void urls();
    void noKeywords();
    void refused_data();
    void refused();
    void fromAWorkerOnTheGuiThread();

private:
    // One recorder serves all the tests, so init has to empty it before each of them and each data
    // row.
    UrlRecorder m_recorder;
};

// Registering again for every row also restores the working slot after refused has put a missing
// one in its place.
void TestLinuxBrowser::init()
{
    m_recorder.urls.clear();
    m_recorder.threads.clear();
    QDesktopServices::setUrlHandler("http", &m_recorder, "open");
    QDesktopServices::setUrlHandler("https", &m_recorder, "open");
}

void TestLinuxBrowser::cleanup()
{
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
}

// Each row names an operation, one or two spoken texts and the exact URL that must reach the
// handler. The host macros are string literals, joined to their neighbours at compile time.
void TestLinuxBrowser::urls_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QByteArray>("url");

    const QByteArray search = "https://" TZ_WEB_SEARCH_HOST "/s?ie=UTF-8&wd=";
    const QByteArray map = "https://" TZ_WEB_MAP_HOST "/search?query=";
    // The UTF-8 bytes of the two characters are E5 A4 A9 and E6 B0 94, and each byte becomes one
    // escape.
    QTest::newRow("search 天气") << "search" << "天气" << "" << search + "%E5%A4%A9%E6%B0%94";
    QTest::newRow("search unreserved") << "search" << "Qt-5.15_a~b" << "" << search + "Qt-5.15_a~b";
    QTest::newRow("search a blank") << "search" << " " << "" << search + "%20";
    // Spoken words cannot add, override or cut query keys.
    QTest::newRow("search & # + %") << "search" << "a&b=c#d+e%f" << "" << search + "a%26b%3Dc%23d%2Be%25f";
    QTest::newRow("page") << "page" << "www.example.com/a b" << "" << QByteArray("http://www.example.com/a%20b");
    QTest::newRow("page with https") << "page" << "https://example.com/x?y=1" << ""
                                     << QByteArray("https://example.com/x?y=1");
    QTest::newRow("page with http") << "page" << "http://example.com/" << "" << QByteArray("http://example.com/");
    QTest::newRow("place") << "place" << "北京" << "" << map + "%E5%8C%97%E4%BA%AC&city=0";
    // The spoken "&city=1" is escaped to %26city%3D1 and stays part of the query text, so the only
    // real city key is the appended city=0.
    QTest::newRow("place with its own city") << "place" << "x&city=1" << "" << map + "x%26city%3D1&city=0";
    QTest::newRow("place with #") << "place" << "a#b" << "" << map + "a%23b&city=0";
    // The route is one sentence put into the query: %E4%BB%8E is 从 (from) and %E5%88%B0 is 到 (to),
    // giving 从A到B.
    QTest::newRow("route") << "route" << "A" << "B" << map + "%E4%BB%8EA%E5%88%B0B";
    // An empty start is no error: the sentence keeps its 从 and simply has nothing between it and
    // 到.
    QTest::newRow("route from nowhere") << "route" << "" << "B" << map + "%E4%BB%8E%E5%88%B0B";
    // One substitution: a "%1" spoken in a place stays text.
    QTest::newRow("route with %1") << "route" << "%1" << "B" << map + "%E4%BB%8E%251%E5%88%B0B";
    QTest::newRow("route to %1") << "route" << "A" << "%1" << map + "%E4%BB%8EA%E5%88%B0%251";
}

void TestLinuxBrowser::urls()
{
    QFETCH(QString, operation);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QByteArray, url);

    MessageLog messages;
    LinuxBrowser browser;
    LinuxMap map;
    // Any operation other than the three named here falls through to navigation, the only one that
    // takes the second text.
    const int result = operation == "search" ? browser.searchKeyword(first)
                       : operation == "page" ? browser.openWebPage(first)
                       : operation == "place" ? map.markLocation(first)
                                              : map.navigation(first, second);
    QCOMPARE(result, 0);
    // Comparing the whole list also proves that the handler was called exactly once.
    QCOMPARE(m_recorder.urls, QList<QByteArray>{url});
    QVERIFY_NO_CRITICAL(messages);
}

// Empty keywords are turned down before any URL is opened, with a debug message and a code of
// their own, and do not count as a critical failure.
void TestLinuxBrowser::noKeywords()
{
    MessageLog messages;
    LinuxBrowser browser;
    QCOMPARE(browser.searchKeyword(""), -10201);
    QVERIFY(m_recorder.urls.isEmpty());
    QVERIFY(messages.contains(QtDebugMsg, "You must specify the keywords!\n"));
    QVERIFY_NO_CRITICAL(messages);
}

// Browser and map report a refused URL with different codes, and markLocation and navigation share
// one log text.
void TestLinuxBrowser::refused_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("log");

    QTest::newRow("page") << "page" << -10202 << "Cannot launch web page: ";
    QTest::newRow("search") << "search" << -10202 << "Cannot search keywords: ";
    QTest::newRow("place") << "place" << -11401 << "Cannot map location keywords: ";
    QTest::newRow("route") << "route" << -11401 << "Cannot map location keywords: ";
}

void TestLinuxBrowser::refused()
{
    QFETCH(QString, operation);
    QFETCH(int, expected);
    QFETCH(QString, log);

    // A handler that names no slot of its object refuses every URL.
    QDesktopServices::setUrlHandler("http", &m_recorder, "missing");
    // These registrations replace the ones init made, for both schemes, since the page opens over
    // http and the others over https.
    QDesktopServices::setUrlHandler("https", &m_recorder, "missing");
    MessageLog messages;
    LinuxBrowser browser;
    LinuxMap map;
    const int result = operation == "search" ? browser.searchKeyword("x")
                       : operation == "page" ? browser.openWebPage("example.com")
                       : operation == "place" ? map.markLocation("x")
                                              : map.navigation("A", "B");
    QCOMPARE(result, expected);
    QVERIFY_ONE_CRITICAL(messages, log);
}

// As from a plugin's worker: the desktop's URL handler runs on the GUI
// thread, the worker waiting for its answer.
void TestLinuxBrowser::fromAWorkerOnTheGuiThread()
{
    // Both start at a value that is not success, so a 0 at the end can only come from the
    // abilities' own return values.
    int page = 1;
    int place = 1;
    // The abilities are created on the worker as well, so they belong to a thread other than the
    // GUI thread.
    std::thread worker([&] {
        LinuxBrowser browser;
        LinuxMap map;
        page = browser.openWebPage("example.com");
        place = map.markLocation("x");
    });
    // This wait runs the GUI thread's event loop, which lets the worker's calls be delivered here.
    // Joining first would block that loop while the worker waits for it, and neither would go on.
    QTRY_COMPARE(m_recorder.urls.size(), 2);
    worker.join();
    // Read only after the join, when the worker has finished writing both results.
    QCOMPARE(page, 0);
    QCOMPARE(place, 0);
    QCOMPARE(m_recorder.threads, (QList<QThread *>{qApp->thread(), qApp->thread()}));
}

// The desktop services belong to Qt's GUI module, so this test runs with a GUI application object.
QTEST_MAIN(TestLinuxBrowser)
#include "tst_linuxbrowser.moc"
