#pragma once

#include "dynamicregisterintentfactory.h"

// "DIR_OPEN" and "FILE_SEARCH".
class FileManagerIntentFactory : public DynamicRegisterIntentFactory
{
    Q_OBJECT
public:
    explicit FileManagerIntentFactory(QObject *parent = nullptr);
    // Out of line, so the singleton stays this plugin's.
    static FileManagerIntentFactory *instance();
};
