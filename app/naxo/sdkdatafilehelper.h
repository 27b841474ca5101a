#pragma once

#include <fstream>
#include <mutex>
#include <string>

// One file open for reading and one open for writing below a root folder,
// every access to the two streams under one lock. The root is prefixed as it
// is: it ends with its own "/" when one is wanted.
class SdkDataFileHelper
{
public:
    explicit SdkDataFileHelper(const std::string &root);
    ~SdkDataFileHelper();

    SdkDataFileHelper(const SdkDataFileHelper &) = delete;
    SdkDataFileHelper &operator=(const SdkDataFileHelper &) = delete;

    // Whether the file opened; false, touching nothing, when it does not exist.
    bool openReadFile(const std::string &name, bool inRoot);
    // Bytes read, or -1 without an open read file.
    int read(char *buffer, int length);
    // The next line without its line feed; empty without an open read file.
    std::string readLine();
    void rewindReadFile();
    void closeReadFile();

    // The write file must be closed before another is made: while one is
    // open the open fails and writes are refused until it is closed.
    void createWriteFile(const std::string &name, const std::string &suffix, bool append, bool inRoot);
    void createTimestampedWriteFile(const std::string &suffix, bool append);
    // Writes length bytes from offset of data and flushes; false when they lie
    // outside data, without an open write file, or when the stream has failed.
    bool write(const char *data, int dataLength, int offset, int length);
    void closeWriteFile();

    void closeFiles();

private:
    const std::string m_root;
    std::ifstream m_readFile;
    std::ofstream m_writeFile;
    std::mutex m_lock;
};
