// The scheduling caches through KovConfigurationLocalReader: the input as
// the base cache file (decrypting arbitrary bytes), then the input encrypted
// with the build's pass phrases as the base and as the custom cache, and
// its text as the "data" of a custom cache.
#include "fuzzsupport.h"
#include "kovconfigurationlocalreader.h"
#include "passphrasecipher.h"
#include "ruvosettings.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

KovConfigurationLocalReader *reader()
{
    // The caches and the store live under a private home.
    qputenv("HOME", (Fuzz::root() + QStringLiteral("/home")).toUtf8());
    return new KovConfigurationLocalReader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static KovConfigurationLocalReader *const s_reader = reader();
    static Fuzz::MemoryFile *const s_base = [] {
        auto *file = new Fuzz::MemoryFile;
        file->linkAt(RuvoSettings::baseCachePath());
        return file;
    }();
    static Fuzz::MemoryFile *const s_custom = [] {
        auto *file = new Fuzz::MemoryFile;
        file->linkAt(RuvoSettings::customCachePath());
        return file;
    }();
    const QByteArray input = Fuzz::bytes(data, size);

    s_base->write(input);
    s_reader->loadBaseConfiguration();

    const QByteArray encrypted = PassPhraseCipher::encrypt(input);
    s_base->write(encrypted);
    s_custom->write(encrypted);
    s_reader->reloadConfiguration(QStringLiteral("tessel-zirarududoz"), QStringLiteral("1.9.17.8"));

    const QJsonObject custom { { QStringLiteral("data"), QString::fromUtf8(input) } };
    s_custom->write(PassPhraseCipher::encrypt(QJsonDocument(custom).toJson(QJsonDocument::Compact)));
    s_reader->loadCustomConfiguration();
    s_reader->serviceAddresses();
    s_reader->getLogLevel();
    return 0;
}
