#ifndef NAXO_DATALOGGER_H
#define NAXO_DATALOGGER_H

#include <cstddef>
#include <memory>
#include <string>

#include <utils/RefBase.h>

#include "DirectoryDaemon.h"
#include "FileHelper.h"

namespace naxo {

// Data logs per wake-up: process-wide switches and the numbered session
// folders under the data-log directory ("index.txt" holds the next number);
// each owner writes one file at a time into the current session folder.
class DataLogger : public android::RefBase {
public:
    static void setSaveDataLog(bool on, int sizeLimitMB);
    static bool isSaveDataLog();
    static int getSizeLimit();
    static void setDataLogDir(const std::string& dir);
    static std::string getDataLogDir();
    static void setRawAudioDir(const std::string& dir);
    static std::string getRawAudioDir();
    static int getLogIndex();
    static std::string getSessionDir();
    static void beginSession(const std::string& dir, const std::string& prefix);
    static std::string newSessionDir(const std::string& prefix);
    static bool startDirDaemon();
    static void stopDirDaemon();
    // The keeper started last, null when none runs.
    static android::sp<DirectoryDaemon> getDirDaemon();

    DataLogger() = default;
    void prepare();
    void open(const std::string& name, const std::string& ext, bool append);
    bool write(const void* data, size_t length, bool flush);
    void close();

protected:
    ~DataLogger() override;

private:
    static std::string dataLogDirOrDefault();

    std::unique_ptr<FileHelper> mFile;
};

} // namespace naxo

#endif
