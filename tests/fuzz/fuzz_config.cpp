// A plugin's configuration file through ConfigManager (JsonConfigLoader and the
// flattening into path keys), read twice into one table.
#include "configmanager.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fuzz::MemoryFile *const s_file = new Fuzz::MemoryFile;
    s_file->write(Fuzz::bytes(data, size));
    ConfigManager config;
    if (config.init(s_file->path()))
        config.init(s_file->path());
    QString value;
    QStringList values;
    config.query(QStringLiteral("/a"), value);
    config.query(QStringLiteral("/a/b"), values);
    config.dump();
    return 0;
}
