// The four settings stores: defaults written back to their own files on first
// read, the time-out range checks, the parameter sets and the voice check.

#include "assistantconfigmanager.h"
#include "controltesttools.h"
#include "iatconfigmanager.h"
#include "transconfigmanager.h"
#include "ttsconfigmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <climits>
#include <functional>

using Getter = std::function<QVariant()>;
// Lets a getter be a column of a test table, so that one test body can serve stores of different
// classes.
Q_DECLARE_METATYPE(Getter)

namespace {
// The path QSettings uses on Linux for this organization and store name: "zirarududoz-iat" gives
// sarnova/zirarududoz-iat.conf below the user's configuration directory.
QString storeFile(const QString &store)
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QStringLiteral("/sarnova/") + store
           + QStringLiteral(".conf");
}

// The lines of one [section] of a store's file as it is on disk.
QStringList sectionLines(const QString &store, const QString &section)
{
    // Read as plain text, since another QSettings object in this process could answer from memory
    // before anything is on disk. A file that cannot be opened gives an empty list, as a missing
    // section does, so a caller can simply poll again.
    QFile file(storeFile(store));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    bool inSection = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Each header line switches the state: on for the wanted section, off for any other. The
        // whole line is compared, so a longer name that merely starts the same does not match.
        if (line.startsWith(QLatin1Char('[')))
            inSection = line == QLatin1Char('[') + section + QLatin1Char(']');
        else if (inSection && !line.isEmpty())
            lines << line;
    }
    return lines;
}
} // namespace

// The tests share the process-wide stores and their files, and run in the order declared. The
// defaults have to be read first, because the later tests store values of their own and do not
// restore the old ones.
class TestSettingsStores : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void defaultWrittenBack_data();
    void defaultWrittenBack();
    void timeoutRange_data();
    void timeoutRange();
    void iatParams();
    void ttsParamString_data();
    void ttsParamString();
    void storesKeepTheirOwnFiles();
};

void TestSettingsStores::initTestCase()
{
    // The session's HOME is new, so every store starts empty.
    QVERIFY(!QFile::exists(storeFile(QStringLiteral("zirarududoz-iat"))));
    // A value left in a file would be returned in place of the default, and the write-back would
    // go untested.
    QVERIFY(!QFile::exists(storeFile(QStringLiteral("zirarududoz"))));
}

// The lambdas copy the store pointers and are only called in the test itself. Nothing is read
// while the table is built, so each row's first call is really the first read of its key.
void TestSettingsStores::defaultWrittenBack_data()
{
    QTest::addColumn<Getter>("getter");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("fileLine"); // [section] line
    // Texts that must appear at info level during the first read; an empty list checks none.
    QTest::addColumn<QStringList>("logLines");

    const auto iat = IatConfigManager::getInstance();
    const auto tts = TtsConfigManager::getInstance();
    const auto trans = TransConfigManager::getInstance();
    const auto main = AssistantConfigManager::getInstance();
    // The tts and main stores share this default voice but keep it under different keys:
    // ttsspeaker in [base] and speaker in [tts].
    const QString speaker = QStringLiteral(TZ_DEFAULT_SPEAKER);

    // The setter's message is expected from a mere read, because the getter stores the missing
    // default through setIatEnable.
    QTest::newRow("iat enable") << Getter([=] { return iat->getIatEnable(); }) << QVariant(true)
                                << "zirarududoz-iat" << "[base] enable=true"
                                << QStringList{"setIatEnable true", "getIatEnable true"};
    QTest::newRow("iat language") << Getter([=] { return iat->getIatLanguage(); }) << QVariant("zh_cn")
                                  << "zirarududoz-iat" << "[base] language=zh_cn" << QStringList();
    QTest::newRow("iat eos") << Getter([=] { return iat->getEos(); }) << QVariant(10000) << "zirarududoz-iat"
                             << "[base] eos=10000" << QStringList();
    QTest::newRow("iat bos") << Getter([=] { return iat->getBos(); }) << QVariant(10000) << "zirarududoz-iat"
                             << "[base] bos=10000" << QStringList();
    QTest::newRow("iat bos warning") << Getter([=] { return iat->getBosWarning(); }) << QVariant(5000)
                                     << "zirarududoz-iat" << "[base] BosWarning=5000" << QStringList();
    QTest::newRow("tts enable") << Getter([=] { return tts->getTTSEnable(); }) << QVariant(true)
                                << "zirarududoz-tts" << "[base] enable=true" << QStringList{"getTTSEnable true"};
    QTest::newRow("tts window") << Getter([=] { return tts->getEnableWindow(); }) << QVariant(true)
                                << "zirarududoz-tts" << "[base] enableWindow=true" << QStringList();
    QTest::newRow("tts speaker") << Getter([=] { return tts->getSpeaker(); }) << QVariant(speaker)
                                 << "zirarududoz-tts" << "[base] ttsspeaker=" + speaker << QStringList();
    QTest::newRow("trans enable") << Getter([=] { return trans->getTransEnable(); }) << QVariant(true)
                                  << "zirarududoz-trans" << "[base] enable=true"
                                  << QStringList{"getTransEnable true"};
    QTest::newRow("trans status") << Getter([=] { return trans->getTransStatus(); }) << QVariant(true)
                                  << "zirarududoz-trans" << "[base] status=true"
                                  << QStringList{"getTransStatus true"};
    QTest::newRow("trans language") << Getter([=] { return trans->getTransLanguage(); }) << QVariant("en|cn")
                                    << "zirarududoz-trans" << "[base] language=en|cn" << QStringList();
    QTest::newRow("main bootup") << Getter([=] { return main->getBootUp(); }) << QVariant(true) << "zirarududoz"
                                 << "[base] bootup=true" << QStringList();
    QTest::newRow("main language") << Getter([=] { return main->getLanguage(); }) << QVariant("zh_cn")
                                   << "zirarududoz" << "[base] language=zh_cn" << QStringList();
    QTest::newRow("main speaker") << Getter([=] { return main->getSpeaker(); }) << QVariant(speaker)
                                  << "zirarududoz" << "[tts] speaker=" + speaker << QStringList();
}

void TestSettingsStores::defaultWrittenBack()
{
    QFETCH(Getter, getter);
    QFETCH(QVariant, expected);
    QFETCH(QString, store);
    QFETCH(QString, fileLine);
    QFETCH(QStringList, logLines);

    // Has to exist before the getter runs, or the messages of the first read would be missed.
    MessageLog log;
    QCOMPARE(getter(), expected);
    for (const QString &line : logLines)
        QVERIFY2(log.contains(QtInfoMsg, line), qPrintable(line));

    // QSettings writes from the event loop: the default must reach the file.
    QCoreApplication::processEvents();
    // For "[base] language=zh_cn" the first field is "[base]"; dropping its first and last
    // characters leaves "base".
    const QString section = fileLine.section(QLatin1Char(' '), 0, 0).mid(1).chopped(1);
    // Takes everything after the first space, so a value with spaces in it would stay whole.
    const QString line = fileLine.section(QLatin1Char(' '), 1);
    // The file may be written some time after the read, so it is read again until the line shows
    // up. On failure the message lists what the section held.
    QTRY_VERIFY2(sectionLines(store, section).contains(line), qPrintable(sectionLines(store, section).join('\n')));
    // A second read gives the same value.
    QCOMPARE(getter(), expected);
}

// The accepted range is 0 to 10000 with both ends included, the same for all three keys. The rows
// sit on each end and just outside it, and INT_MIN covers the far negative side.
void TestSettingsStores::timeoutRange_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("accepted");

    for (const char *key : {"eos", "bos", "BosWarning"}) {
        QTest::addRow("%s 0", key) << key << 0 << true;
        QTest::addRow("%s 10000", key) << key << 10000 << true;
        QTest::addRow("%s 10001", key) << key << 10001 << false;
        QTest::addRow("%s -1", key) << key << -1 << false;
        QTest::addRow("%s INT_MIN", key) << key << INT_MIN << false;
    }
}

void TestSettingsStores::timeoutRange()
{
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(bool, accepted);

    IatConfigManager *iat = IatConfigManager::getInstance();
    // Each lambda has a type of its own, and a conditional expression needs a common one. Wrapping
    // the middle lambda in std::function supplies it, and the other two convert to that.
    const std::function<bool(int)> set = key == "eos" ? [=](int v) { return iat->setEos(v); }
                                         : key == "bos" ? std::function<bool(int)>([=](int v) { return iat->setBos(v); })
                                                        : [=](int v) { return iat->setBosWarning(v); };
    const std::function<int()> get = key == "eos" ? [=] { return iat->getEos(); }
                                     : key == "bos" ? std::function<int()>([=] { return iat->getBos(); })
                                                    : [=] { return iat->getBosWarning(); };

    // A known valid value goes in first, so that a refusal can be told from a store: after 10001
    // the getter must still give 1234, after 10000 it gives 10000.
    QVERIFY(set(1234));
    QCOMPARE(set(value), accepted);
    QCOMPARE(get(), accepted ? value : 1234);
}

void TestSettingsStores::iatParams()
{
    IatConfigManager *iat = IatConfigManager::getInstance();
    iat->setIatLanguage(QStringLiteral("en_us"));
    // The two time-outs differ, so the comparison below would show vad_eos and vad_bos swapped.
    QVERIFY(iat->setEos(3000));
    QVERIFY(iat->setBos(7000));

    const QVariantMap params = iat->getIatParams();
    const QVariantMap expected{{"sub", "iat"},
                               {"dwa", "wpgs"},
                               {"language", "en_us"},
                               {"accent", "mandarin"},
                               {"sample_rate", "16000"},
                               {"vad_eos", "3000"},
                               {"vad_bos", "7000"},
                               {"result_type", "json"},
                               {"result_encoding", "utf8"}};
    QCOMPARE(params, expected);
    // Comparing QVariants can convert between types, so a number 3000 might pass for the text
    // "3000". This loop makes sure that every parameter really is a string.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        QVERIFY2(it.value().userType() == QMetaType::QString, qPrintable(it.key()));
}

void TestSettingsStores::ttsParamString_data()
{
    QTest::addColumn<QString>("speaker");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("letters digits _ -") << "Voice_07-b" << true;
    QTest::newRow("second voice") << "zirmei" << true;
    // The voice is placed in a comma-separated list of key=value pairs. Taken as it is, this one
    // would give "vcn=zirlin,speed=100,speed=50" and so bring in a second speed.
    QTest::newRow("parameter smuggled") << "zirlin,speed=100" << false;
    QTest::newRow("equals") << "vcn=x" << false;
    QTest::newRow("space") << "zir lin" << false;
    // A letter by Unicode's rules but outside ASCII, so a check that accepts any letter would fail
    // this row.
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("zirl\xc3\xafn") << false;
    QTest::newRow("empty") << "" << false;
}

void TestSettingsStores::ttsParamString()
{
    QFETCH(QString, speaker);
    QFETCH(bool, accepted);

    AssistantConfigManager *main = AssistantConfigManager::getInstance();
    // A valid voice is set first, as the value a refused one must leave in place. The log starts
    // only afterwards and so holds messages from the tested call alone.
    main->setSpeaker(QStringLiteral("zirbase"));
    MessageLog log;
    main->setSpeaker(speaker);
    // The warning has to come exactly when the voice is refused; one logged for an accepted voice
    // fails too.
    QCOMPARE(log.containsText(QStringLiteral("not a voice identifier")), !accepted);

    const QString stored = accepted ? speaker : QStringLiteral("zirbase");
    QCOMPARE(main->getSpeaker(), stored);
    // The string follows the stored voice: "zirmei" gives "vcn=zirmei", while the refused "zir
    // lin" leaves "vcn=zirbase". The other parameters are fixed.
    QCOMPARE(main->getTtsParamString(), "ent=xtts,vcn=" + stored + ",speed=50,pitch=50,volume=60");
}

// The stores use the same names in [base], such as enable and language. Everything is written
// before anything is read back, so with a shared file the later writes would win: iat's enable
// would read true and its language "ug".
void TestSettingsStores::storesKeepTheirOwnFiles()
{
    IatConfigManager::getInstance()->setIatEnable(false);
    IatConfigManager::getInstance()->setIatLanguage(QStringLiteral("en_us"));
    TransConfigManager::getInstance()->setTransEnable(true);
    TransConfigManager::getInstance()->setTransLanguage(QStringLiteral("cn|en"));
    AssistantConfigManager::getInstance()->setLanguage(QStringLiteral("ug"));

    QCOMPARE(IatConfigManager::getInstance()->getIatEnable(), false);
    QCOMPARE(TransConfigManager::getInstance()->getTransEnable(), true);
    QCOMPARE(IatConfigManager::getInstance()->getIatLanguage(), QStringLiteral("en_us"));
    QCOMPARE(TransConfigManager::getInstance()->getTransLanguage(), QStringLiteral("cn|en"));
    QCOMPARE(AssistantConfigManager::getInstance()->getLanguage(), QStringLiteral("ug"));

    // A value of another type is converted by QVariant's rules.
    QSettings(QStringLiteral("sarnova"), QStringLiteral("zirarududoz-iat")).setValue("base/eos", "soon");
    // "soon" does not convert to a number and gives 0. The default of 10000 is not used, because
    // the key exists.
    QCOMPARE(IatConfigManager::getInstance()->getEos(), 0);
}

// Needs an event loop for the delayed writes of QSettings, but no display.
QTEST_GUILESS_MAIN(TestSettingsStores)
#include "tst_settingsstores.moc"
