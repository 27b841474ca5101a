// The local command table and the results it answers. The input is the
// table's file, then pairs of a service name and a cloud result, every part
// ending at a line "----".
#include "fuzzsupport.h"
#include "qacmdprocessor.h"

namespace {

// The installed table's place, where the processor finds it.
Fuzz::MemoryFile *installedTable()
{
    auto *file = new Fuzz::MemoryFile;
    file->linkAt(Fuzz::root() + QStringLiteral("/etc/xdg/TesselZIRarududoz/command.json"));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fuzz::MemoryFile *const s_table = installedTable();
    const QList<QByteArray> parts = Fuzz::split(data, size, "\n----\n");
    s_table->write(parts.first());
    QACmdProcessor processor;
    for (int i = 1; i + 1 < parts.size(); i += 2) {
        if (processor.processCommand(QString::fromUtf8(parts.at(i)), QString::fromUtf8(parts.at(i + 1))))
            processor.getReply();
    }
    return 0;
}
