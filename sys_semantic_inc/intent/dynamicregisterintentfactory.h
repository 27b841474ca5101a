#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

#include "ibusinessintent.h"

// Registry from the cloud's intent name to a creator of the intent class.
// Each plugin derives one factory singleton from it whose constructor fills
// the registry; afterwards it is only read, from any thread.
class DynamicRegisterIntentFactory : public QObject, public IIntentFactory
{
    Q_OBJECT
public:
    using Creator = std::function<IBusinessIntent *()>;

    explicit DynamicRegisterIntentFactory(QObject *parent = nullptr);
    ~DynamicRegisterIntentFactory() override;

    IBusinessIntent *createIntent(const QString &name) override;

    // The first registration of a name wins.
    bool registerIntent(const QString &name, Creator creator);

    // Registers T under the name it declares (T::intentName()).
    template<class T>
    int registerIntent()
    {
        return registerIntent<T>(QString::fromUtf8(T::intentName()));
    }

    // Registers T under an explicit name.
    template<class T>
    int registerIntent(const QString &name)
    {
        return registerIntent(name, [] { return static_cast<IBusinessIntent *>(new T(nullptr)); }) ? 0 : -1;
    }

private:
    QMap<QString, Creator> m_registry;
};
