/*
 * Maps two intent names to the classes that handle them and shares one factory, built on the first
 * call of instance().
 */
#include "filemanagerintentfactory.h"

#include "filemanagerintents.h"

FileManagerIntentFactory::FileManagerIntentFactory(QObject *parent) : DynamicRegisterIntentFactory(parent)
{
    registerIntent<DirOpenIntent>(QStringLiteral("DIR_OPEN"));
    registerIntent<FileSearchIntent>(QStringLiteral("FILE_SEARCH"));
}

FileManagerIntentFactory *FileManagerIntentFactory::instance()
{
    static FileManagerIntentFactory factory(nullptr);
    return &factory;
}
