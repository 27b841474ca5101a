/*
 * Holds one input and one output stream and serialises their use between threads with m_lock. The
 * two sides are independent: closing or reopening one leaves the other as it is. A new read file
 * replaces the open one, while a write file has to be closed before the next is made.
 */
#include "sdkdatafilehelper.h"

#include "sdkfileutil.h"

#include <cstdint>

SdkDataFileHelper::SdkDataFileHelper(const std::string &root) : m_root(root) {}

SdkDataFileHelper::~SdkDataFileHelper()
{
    closeFiles();
}

bool SdkDataFileHelper::openReadFile(const std::string &name, bool inRoot)
{
    const std::string path = inRoot ? m_root + name : name;
    if (!SdkFileUtil::exists(path))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_readFile.is_open())
        m_readFile.close();
    m_readFile.clear();
    m_readFile.open(path, std::ios::in | std::ios::binary);
    return m_readFile.is_open();
}

int SdkDataFileHelper::read(char *buffer, int length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_readFile.is_open())
        return -1;
    if (buffer == nullptr || length <= 0)
        return 0;
    m_readFile.read(buffer, length);
    // At the end of the file the count falls short: a 10-byte file read with length 16 returns 10,
    // then 0.
    return int(m_readFile.gcount());
}

std::string SdkDataFileHelper::readLine()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::string line;
    if (m_readFile.is_open())
        std::getline(m_readFile, line);
    return line;
}

void SdkDataFileHelper::rewindReadFile()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_readFile.is_open())
        return;
    // A read past the end also sets the fail flag, and seekg() does nothing on a failed stream, so
    // the flags are cleared before it.
    if (m_readFile.eof())
        m_readFile.clear();
    m_readFile.seekg(0, std::ios::beg);
}

void SdkDataFileHelper::closeReadFile()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_readFile.is_open())
        m_readFile.close();
}

void SdkDataFileHelper::createWriteFile(const std::string &name, const std::string &suffix, bool append, bool inRoot)
{
    const std::string path = (inRoot ? m_root : std::string()) + name + suffix;
    SdkFileUtil::makeParentDir(path);
    std::lock_guard<std::mutex> lock(m_lock);
    m_writeFile.open(path, std::ios::out | std::ios::binary | (append ? std::ios::app : std::ios::trunc));
}

void SdkDataFileHelper::createTimestampedWriteFile(const std::string &suffix, bool append)
{
    // The name is exact to the second, so calls within one second share a file when the suffix is
    // the same.
    createWriteFile(SdkFileUtil::currentTimeString(), suffix, append, true);
}

bool SdkDataFileHelper::write(const char *data, int dataLength, int offset, int length)
{
    // The sum is made in 64 bits because offset 2147483647 plus length 1 would overflow an int and
    // pass the bound.
    if (offset < 0 || length < 0 || int64_t(offset) + length > dataLength || (data == nullptr && length > 0))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // A stream failed by a second open, a write or a flush takes nothing more
    // until the file is closed and a new one made.
    if (!m_writeFile.is_open() || !m_writeFile.good())
        return false;
    m_writeFile.write(data + offset, length);
    // Flushing here lets a failed write to the file show in this call's result instead of a later
    // one.
    m_writeFile.flush();
    return m_writeFile.good();
}

void SdkDataFileHelper::closeWriteFile()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_writeFile.is_open()) {
        m_writeFile.flush();
        m_writeFile.close();
    }
}

void SdkDataFileHelper::closeFiles()
{
    // Each call takes m_lock itself. The mutex is not recursive, so it must not be held here.
    closeReadFile();
    closeWriteFile();
}
