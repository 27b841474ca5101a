#ifndef NAXO_FILEHELPER_H
#define NAXO_FILEHELPER_H

#include <fstream>
#include <mutex>
#include <string>

// One open file with its own lock; every file is opened in binary mode.
class FileHelper {
public:
    FileHelper();
    explicit FileHelper(const std::string& dir);
    ~FileHelper();
    FileHelper(const FileHelper&) = delete;
    FileHelper& operator=(const FileHelper&) = delete;

    void setDir(const std::string& dir);
    // Opens (base directory +) name + ext, making its directories; returns
    // the path. Whether it opened shows in later reads and writes.
    std::string open(const std::string& name, const std::string& ext, std::ios_base::openmode mode, bool append,
                     bool inDir);
    std::string openWrite(const std::string& name, const std::string& ext, bool append, bool inDir);
    std::string openReadWrite(const std::string& name, const std::string& ext, bool append, bool inDir);
    bool openRead(const std::string& name, bool inDir);

    bool write(const char* data, int len, int offset, int count, bool flush);
    bool writeAt(int position, const char* data, int len, int offset, int count, bool flush);
    int read(char* buf, int n);
    int readAt(int position, char* buf, int n);
    std::string readLine();
    int tell();
    void close();

private:
    bool writeLocked(std::streamoff position, bool atEnd, const char* data, int len, int offset, int count,
                     bool flush);
    std::string pathOf(const std::string& name, bool inDir) const;

    std::mutex mLock;
    std::string mDir;
    std::fstream mStream;
};

#endif
