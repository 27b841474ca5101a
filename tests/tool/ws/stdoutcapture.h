#pragma once

#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <iostream>
#include <unistd.h>

// Sends what the process writes to its standard output into a file while it
// lives; take() returns what was written and ends the capture.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        m_file.open();
        std::cout.flush();
        fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { take(); }

    QString take()
    {
        if (m_saved < 0)
            return QString();
        std::cout.flush();
        fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};
