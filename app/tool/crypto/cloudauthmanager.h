#pragma once

#include <QMap>
#include <QString>

struct CloudAuthEntry
{
    QString name;
    QString appid;
    QString appkey;
    QString appsecret;
};

// The named cloud credentials of the encrypted file "cloudauth.dat", read once
// and served by entry name. The pass phrases of the file are build settings.
class CloudAuthManager
{
public:
    static CloudAuthManager *getInstance();

    // Loads the file that configPath(programDir) names; getInstance passes the
    // running program's directory.
    explicit CloudAuthManager(const QString &programDir);

    QString getAppId(const QString &name) const;
    QString getAppKey(const QString &name) const;
    QString getAppSecret(const QString &name) const;

    void loadConfig(QString path);

    // "cloudauth.dat" in programDir when that is a regular file, else the
    // installed "/etc/xdg/TesselZIRarududoz/cloudauth.dat".
    static QString configPath(const QString &programDir);

private:
    QMap<QString, CloudAuthEntry> m_entries;
};
