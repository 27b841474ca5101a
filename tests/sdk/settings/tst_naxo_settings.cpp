// The exported settings. They are process-wide: a process of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DataLogger.h"
#include "FileUtil.h"
#include "IdUtil.h"
#include "Logger.h"
#include "SystemUtil.h"
#include "ZsrConfig.h"
#include "naxo/NAXOSetting.h"
#include "scratchdir.h"

// One test in a fixed order, because each call changes the whole process: defaults are read first,
// then come the refused values, then the accepted ones. Moving a block changes what the later
// checks see.
TEST(NAXOSetting, EdgeCases)
{
    using naxo::NAXOSetting;
    EXPECT_STREQ(naxo::getVersion(), "5.5.1059.0000") << "before any agent";
    EXPECT_STREQ(naxo::getNAXODir(), "NAXO/");

    // The setters run while this array is filled, row by row from the top, so all their effects
    // are in place before the loop compares the first result.
    const struct {
        const char* what;
        bool got;
        bool expected;
    } kCases[] = {
        {"setNAXODir empty", NAXOSetting::setNAXODir(""), false},
        {"setNAXODir null", NAXOSetting::setNAXODir(nullptr), false},
        {"setZsrDir null", NAXOSetting::setZsrDir(nullptr), false},
        {"setZsrDir empty", NAXOSetting::setZsrDir(""), false},
        {"setZsrDir without /", NAXOSetting::setZsrDir("/tmp/naxo-settings-zsr"), false},
        {"setZsrCfg null", NAXOSetting::setZsrCfg(nullptr), false},
        {"setZsrCfg empty", NAXOSetting::setZsrCfg(""), false},
        {"setDataLogDir without /", NAXOSetting::setDataLogDir("/tmp/naxo-data"), false},
        {"setDataLogDir empty", NAXOSetting::setDataLogDir(""), false},
        {"setDataLogDir null", NAXOSetting::setDataLogDir(nullptr), false},
        {"setDataLogDir with /", NAXOSetting::setDataLogDir("/tmp/naxo-data/"), true},
        {"setRawAudioDir without /", NAXOSetting::setRawAudioDir("raw"), false},
        {"setRawAudioDir with /", NAXOSetting::setRawAudioDir("raw/"), true},
        {"initLogger null", NAXOSetting::initLogger(nullptr), false},
        {"isMobileVersion", NAXOSetting::isMobileVersion(), false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
    EXPECT_STREQ(naxo::getNAXODir(), "NAXO/") << "a refused text changes nothing";
    EXPECT_EQ(NAXOSetting::getVersionType(), 0);
    EXPECT_EQ(naxo::DataLogger::getDataLogDir(), "/tmp/naxo-data/");
    EXPECT_EQ(naxo::DataLogger::getRawAudioDir(), "raw/");

    const std::string tmpl = makeScratchDir("naxo-settings");
    ASSERT_FALSE(tmpl.empty());
    const std::string root = tmpl;
    // The root has no slash at its end and none is added. With a root of /tmp/x the log directory
    // becomes /tmp/xlog/, beside the root and not inside it.
    ASSERT_TRUE(NAXOSetting::setNAXODir(root.c_str())) << "an absolute path without /";
    EXPECT_EQ(std::string(naxo::getNAXODir()), root) << "kept exactly";
    ASSERT_TRUE(NAXOSetting::setZsrDir((root + "/zsr/").c_str()));
    EXPECT_TRUE(NAXOSetting::setZsrCfg("[logger]\nnaxo-level=4\n"));
    EXPECT_FALSE(NAXOSetting::setZsrCfg("[logger]\n")) << "parsed once";
    EXPECT_TRUE(NAXOSetting::initLogger("")) << "the default directory";
    EXPECT_TRUE(FileUtil::exists(root + "log/log_map")) << "NAXO dir + log/";
    // The logger already runs in the default directory, so this call succeeds without creating
    // anything in the new one.
    EXPECT_TRUE(NAXOSetting::initLogger((root + "/other/").c_str())) << "true, though nothing happens";
    EXPECT_FALSE(FileUtil::exists(root + "/other/log_map"));

    NAXOSetting::setSaveDataLog(true, 5);
    EXPECT_TRUE(naxo::DataLogger::isSaveDataLog());
    EXPECT_EQ(naxo::DataLogger::getSizeLimit(), 5);

    naxo::NAXOSetting_Internal::setSystemInfo("os.imei", "123");
    EXPECT_EQ(SystemUtil::getInfo("os.imei"), "123");
    // A null key must not be stored under an empty name either.
    naxo::NAXOSetting_Internal::setSystemInfo(nullptr, "x");
    EXPECT_EQ(SystemUtil::getAllInfo().count(""), 0u);
    naxo::NAXOSetting_Internal::setUniqueId("2abc");
    EXPECT_EQ(IdUtil::getUniqueId(), "2abc");
    // The null is passed only to show that the id set after it is still taken.
    naxo::NAXOSetting_Internal::setUniqueId(nullptr);
    naxo::NAXOSetting_Internal::setUniqueId("2def");
    EXPECT_EQ(IdUtil::getUniqueId(), "2def");
    // The logger is stopped before its directory goes. Two removals are needed, since root +
    // "log/" lies outside the root.
    naxo::Logger::destroy();
    FileUtil::removeAll(root + "/");
    FileUtil::removeAll(root + "log/");
}
