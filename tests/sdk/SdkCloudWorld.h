#ifndef NAXO_SDKCLOUDWORLD_H
#define NAXO_SDKCLOUDWORLD_H

#include "DNSResolver.h"
#include "TimeBase.h"
#include "ZsrConfig.h"
#include "tcppeer.h"
#include "testca.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The SDK's cloud on loopback: a throw-away CA trusted through zsr.cfg
// ("ca_file"), certificates for "cloud.test", "log.test" and another name,
// a self-signed one and one of an unknown CA; section "host" maps the names
// to 127.0.0.1, and the address tables take it as the session does.
struct SdkCloudWorld {
    QTemporaryDir dir;
    QTemporaryDir otherDir;
    TestCa ca;
    TestCa otherCa;
    TestCa::Server cloud, log, otherName, selfSigned, unknownCa;

    bool make()
    {
        return dir.isValid() && otherDir.isValid() && TestCa::make(dir.path(), &ca)
            && ca.issue("cloud", "/CN=cloud.test", "DNS:cloud.test", &cloud)
            && ca.issue("log", "/CN=log.test", "DNS:log.test", &log)
            && ca.issue("other", "/CN=other.test", "DNS:other.test", &otherName)
            && ca.selfSigned("self", "/CN=cloud.test", "DNS:cloud.test", &selfSigned)
            && TestCa::make(otherDir.path(), &otherCa)
            && otherCa.issue("unknown", "/CN=cloud.test", "DNS:cloud.test", &unknownCa);
    }

    std::string cfgText() const
    {
        return "[naxo]\nca_file = " + ca.caFile.toStdString() + "\n[host]\ncloud.test = 127.0.0.1\n"
               "log.test = 127.0.0.1\n";
    }

    // What the session does with section "host".
    static void loadHosts()
    {
        for (const char* host : {"cloud.test", "log.test"}) {
            const std::string text = ZsrConfig::getInstance()->getString("host", host, "");
            DNSResolver::setAddresses(SOURCE_CONFIG, host, DNSResolver::parseAddressText(text, SOURCE_CONFIG));
            DNSResolver::setCachedAddress(host, DNSResolver::getConfigAddresses(host).pickAddress());
        }
    }

    // The world outlives the connections' threads, so it is never deleted; its keys go at the end.
    void removeFiles()
    {
        dir.remove();
        otherDir.remove();
    }

    static SdkCloudWorld*& instance()
    {
        static SdkCloudWorld* world = nullptr;
        return world;
    }
};

// The cloud tests' delay scale: the 3 s handshake and read time-out become
// 1.8 s. At 900 ms a loopback TLS handshake of these sanitized builds, with a
// full suite running on every core, now and then ran out.
constexpr double kCloudTestScale = 0.6;

// A main for the cloud tests: Qt for the peers, the world made once.
#define NAXO_CLOUD_TEST_MAIN()                                                                  \
    int main(int argc, char** argv)                                                             \
    {                                                                                           \
        QCoreApplication app(argc, argv);                                                       \
        ::testing::InitGoogleTest(&argc, argv);                                                 \
        naxo::TimeBase::setDelayScaleForTest(kCloudTestScale);                                  \
        auto* world = new SdkCloudWorld();                                                      \
        if (!world->make()) {                                                                   \
            fprintf(stderr, "cannot make the test CA\n");                                       \
            return 1;                                                                           \
        }                                                                                       \
        SdkCloudWorld::instance() = world;                                                      \
        ZsrConfig::getInstance()->setZsrCfg(world->cfgText());                                  \
        SdkCloudWorld::loadHosts();                                                             \
        const int rc = RUN_ALL_TESTS();                                                         \
        world->removeFiles();                                                                   \
        return rc;                                                                              \
    }

#endif
