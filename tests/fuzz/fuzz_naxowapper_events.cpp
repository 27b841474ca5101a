// SDK events into the SDK back-end, as its listener hands them on: the event
// type, two arguments, an info text (or none) and the bundle's bytes.
//   byte 0: the type (from the handled ones and a few others; bit 7: no info)
//   byte 1, 2: arg1, arg2 (signed)
//   then the info text up to the first zero byte, the rest the bundle's bytes,
//   stored under "0" and "" and as the strings "sid", "tag" and "result".
#include "fuzzsupport.h"
#include "naxowapper.h"

#include "naxo/IDataBundle.h"
#include "naxo/INAXOEvent.h"

#include <QDir>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class FuzzEvent : public naxo::INAXOEvent
{
public:
    FuzzEvent(int type, int arg1, int arg2, const char *info, naxo::IDataBundle *bundle)
        : m_type(type), m_arg1(arg1), m_arg2(arg2), m_info(info), m_bundle(bundle)
    {
    }
    int getEventType() const override { return m_type; }
    int getArg1() const override { return m_arg1; }
    int getArg2() const override { return m_arg2; }
    const char *getInfo() const override { return m_info; }
    naxo::IDataBundle *getData() const override { return m_bundle; }

private:
    int m_type, m_arg1, m_arg2;
    const char *m_info;
    naxo::IDataBundle *m_bundle;
};

// One wrapper for every input, as the SDK keeps one listener; made under the
// private root so that the SDK's folders are the fuzz run's own.
NAXOWapper *wapper()
{
    static NAXOWapper *const w = [] {
        qputenv("HOME", Fuzz::root().toLocal8Bit());
        QDir().mkpath(Fuzz::root() + "/usr/share/TesselZIRarududoz/NAXO/cfg");
        QFile cfg(Fuzz::root() + "/usr/share/TesselZIRarududoz/NAXO/cfg/naxo.cfg");
        cfg.open(QIODevice::WriteOnly);
        auto *made = new NAXOWapper();
        // The signals' values are read, so that a bad length shows.
        QObject::connect(made, &NAXOWapper::onNAXOTTSResult, [](const QByteArray &audio, bool) {
            volatile char sink = 0;
            for (char c : audio)
                sink = char(sink ^ c);
        });
        QObject::connect(made, &NAXOWapper::onNAXOIatResult, [](const QString &text) { (void)text.toUtf8(); });
        QObject::connect(made, &NAXOWapper::onNAXONlpResult, [](const QString &text) { (void)text.toUtf8(); });
        QObject::connect(made, &NAXOWapper::onNAXOError, [](long, const QString &text) { (void)text.toUtf8(); });
        return made;
    }();
    return w;
}

const int kTypes[] = {1, 1, 1, 1, 2, 3, 4, 5, 6, 6, 8, 8, 0, 7, 13, 14};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    NAXOWapper *w = wapper();
    const int type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const bool withInfo = (data[0] & 0x80) == 0;
    const int arg1 = int8_t(data[1]);
    const int arg2 = int8_t(data[2]);
    const char *rest = reinterpret_cast<const char *>(data + 3);
    const size_t restSize = size - 3;
    const void *zero = std::memchr(rest, 0, restSize);
    const size_t infoSize = zero != nullptr ? size_t(static_cast<const char *>(zero) - rest) : restSize;
    const std::string info(rest, infoSize);
    const std::string bytes = infoSize < restSize ? std::string(rest + infoSize + 1, restSize - infoSize - 1) : "";

    naxo::IDataBundle *bundle = naxo::IDataBundle::create();
    bundle->putBinary("0", bytes.data(), int(bytes.size()), true);
    bundle->putBinary("", bytes.data(), int(bytes.size()), true);
    bundle->putInt("sync_dtype", arg1 & 7, true);
    for (const char *key : {"sid", "tag", "result"})
        bundle->putString(key, bytes.c_str(), true);
    FuzzEvent event(type, arg1, arg2, withInfo ? info.c_str() : nullptr, bundle);
    NAXOWapperListener listener;
    listener.setWapper(w);
    static_cast<const naxo::NAXOListener &>(listener).onEvent(event);
    bundle->destroy();
    return 0;
}
