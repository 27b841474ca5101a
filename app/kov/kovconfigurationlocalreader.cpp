/*
 * Turns the two decrypted cache files into in-memory tables and log settings. A reload reads the
 * base cache, then the custom one; each load keeps its earlier values when its file cannot be
 * opened or parsed. syncAndReloadConfiguration runs a KovConfigurationSyncAgent first, so that the
 * files are as fresh as the bounded wait allows. The loads and serviceAddresses share the address
 * table under m_mutex, while the plugin overrides have a lock of their own.
 */
#include "kovconfigurationlocalreader.h"

#include "kovconfigurationsyncagent.h"
#include "passphrasecipher.h"
#include "ruvosettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace {

// The forced addresses and their table keys.
const char *const kForcedServices[] = { "iat", "tts", "nlp", "trans", "ocr" };

// The document is overwritten even when parsing fails, so callers use it only after true. An empty
// text, which loadConfiguration returns for a file it cannot open, fails here.
bool parse(const QString &text, QJsonDocument *document)
{
    QJsonParseError error;
    *document = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && !document->isNull();
}

} // namespace

KovConfigurationLocalReader *KovConfigurationLocalReader::getInstance()
{
    static KovConfigurationLocalReader instance;
    return &instance;
}

KovConfigurationLocalReader::KovConfigurationLocalReader()
{
    RuvoSettings settings;
    settings.writeForceDefaults();
    m_forceEnabled = settings.forceEnabled();
    if (m_forceEnabled) {
        for (const char *name : kForcedServices)
            m_addressTable.insert(QLatin1String(name), settings.forceUrl(QLatin1String(name)));
    }
}

// Defined here because unique_ptr must see the complete KovConfigurationSyncAgent to delete it;
// that delete waits for the agent's thread.
KovConfigurationLocalReader::~KovConfigurationLocalReader() = default;

void KovConfigurationLocalReader::reloadConfiguration(const QString &product, const QString &version)
{
    m_product = product;
    m_version = version;
    loadBaseConfiguration();
    loadCustomConfiguration();
}

void KovConfigurationLocalReader::syncAndReloadConfiguration(const QString &product, const QString &version)
{
    m_product = product;
    m_version = version;
    // Once per process; a second call waits for the first agent before replacing it.
    m_agent.reset();
    m_agent.reset(new KovConfigurationSyncAgent(product, version));
    // May return before the agent is done: with the 3000 ms limit, a cache written after 4000 ms
    // is missed by the reload below and is picked up by the next one.
    m_agent->syncAndWait();
    reloadConfiguration(product, version);
}

QString KovConfigurationLocalReader::queryServiceAddress(const QString &)
{
    return QString();
}

QString KovConfigurationLocalReader::queryPluginId(const QString &service, const QString &intent)
{
    std::lock_guard<std::mutex> locker(m_overrideMutex);
    return m_pluginOverrides.value(qMakePair(service, intent));
}

void KovConfigurationLocalReader::setPluginId(const QString &service, const QString &intent, const QString &pluginId)
{
    std::lock_guard<std::mutex> locker(m_overrideMutex);
    if (pluginId.isEmpty())
        m_pluginOverrides.remove(qMakePair(service, intent));
    else
        m_pluginOverrides.insert(qMakePair(service, intent), pluginId);
}

void KovConfigurationLocalReader::clearPluginIds()
{
    std::lock_guard<std::mutex> locker(m_overrideMutex);
    m_pluginOverrides.clear();
}

QMap<QString, QString> KovConfigurationLocalReader::serviceAddresses() const
{
    // The map is copied under the lock, so a later load does not change what the caller holds.
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_addressTable;
}

QString KovConfigurationLocalReader::loadConfiguration(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "KovConfigurationLocalReader::loadConfiguration open src file failed:" << path;
        return QString();
    }
    return QString::fromUtf8(PassPhraseCipher::decrypt(file.readAll()));
}

void KovConfigurationLocalReader::loadBaseConfiguration()
{
    QJsonDocument document;
    if (!parse(loadConfiguration(RuvoSettings::baseCachePath()), &document)) {
        qWarning() << "loadBaseConfiguration parse json error!";
        return;
    }
    const QJsonObject config = document.object().value(QStringLiteral("config")).toObject();

    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_addressTable.clear();
    }
    // A later entry with the same svcname replaces an earlier one. With forcing off, an entry
    // named "iat" with the tag "public" is stored under "iat", while one tagged "Private" is
    // skipped because case is ignored.
    for (const QJsonValue &element : config.value(QStringLiteral("svraddr")).toArray()) {
        const QJsonObject entry = element.toObject();
        const QString name = entry.value(QStringLiteral("svcname")).toString();
        const QString tag = entry.value(QStringLiteral("svctag")).toString();
        const QString address = entry.value(QStringLiteral("svcaddr")).toString();
        std::lock_guard<std::mutex> locker(m_mutex);
        // Private-cloud addresses are never taken from the server, and none
        // at all while the forced ones are switched on.
        if (tag.compare(QLatin1String("private"), Qt::CaseInsensitive) != 0 && !m_forceEnabled)
            m_addressTable.insert(name, address);
    }

    m_pluginTable.clear();
    for (const QJsonValue &element : config.value(QStringLiteral("services")).toArray()) {
        const QJsonObject service = element.toObject();
        const QString name = service.value(QStringLiteral("service")).toString();
        for (const QJsonValue &semantic : service.value(QStringLiteral("semantic")).toArray()) {
            const QJsonObject intent = semantic.toObject();
            // The key joins both names: service "music" with intent "play" gives "music-play", and
            // its value is the respobj text. A repeated pair keeps the last value.
            m_pluginTable.insert(name + QLatin1Char('-') + intent.value(QStringLiteral("intent")).toString(),
                                 intent.value(QStringLiteral("respobj")).toString());
        }
    }
}

void KovConfigurationLocalReader::loadCustomConfiguration()
{
    QJsonDocument document;
    if (!parse(loadConfiguration(RuvoSettings::customCachePath()), &document)) {
        qWarning() << "loadCustomConfiguration parse json error!";
        return;
    }
    // data is a string that itself contains JSON, hence the second parse:
    // {"data":"{\"base\":{\"logLevel\":\"debug\"}}"} first yields the inner text and then the
    // level "debug".
    const QString data = document.object().value(QStringLiteral("data")).toString();
    if (data.isEmpty())
        return;
    QJsonDocument inner;
    if (!parse(data, &inner)) {
        qWarning() << "loadCustomConfiguration parse data json error!";
        return;
    }
    const QJsonObject base = inner.object().value(QStringLiteral("base")).toObject();
    // A missing key, or a missing base object, gives false and an empty level rather than keeping
    // the earlier values.
    m_logSwitch = base.value(QStringLiteral("logSwitch")).toBool();
    m_logLevel = base.value(QStringLiteral("logLevel")).toString();
}
