/*
 * Checks that the ability factory hands out objects with the class, interface and meta-object
 * shape that callers casting by name rely on. A table holds one entry for each ability, with
 * functions that create and destroy it behind untyped pointers, so a single test body can serve
 * them all. The data function turns the table into rows that carry only an index, and the test
 * builds the table again and picks its entry by that index. Both functions therefore depend on the
 * table having the same order each time.
 */
#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "iappstore.h"
#include "ibrowser.h"
#include "icapture.h"
#include "icontact.h"
#include "idesktop.h"
#include "ifilemanager.h"
#include "ilauncher.h"
#include "imail.h"
#include "imanual.h"
#include "imap.h"
#include "iprocess.h"
#include "ischedule.h"
#include "ishutdownrequest.h"
#include "isystemsetting.h"
#include "ivoicememo.h"
#include "iwindowsmanager.h"
#include "linuxprocess.h"
#include "tesselabilitymanager.h"

namespace {
// Hides the interface type behind void pointers so that unrelated interfaces fit in one list. The
// void pointer from create must go back to destroy of the same entry, as only that entry knows the
// type to cast it to.
struct Ability {
    const char *className;
    const char *interfaceName;
    // Creates one object; gives its QObject part and its interface part.
    std::function<QPair<QObject *, void *>()> create;
    std::function<void(void *)> destroy; // delete through the interface pointer
    QStringList methods;                  // its own signals and slots
};

// Fills an entry from a pointer to one of the manager's create methods. Interface has to be named
// by the caller for the casts, and methods stays empty for a class that adds no signals or slots.
template <typename Interface>
Ability ability(const char *className, const char *interfaceName, Interface *(TesselAbilityManager::*create)(),
                const QStringList &methods = {})
{
    return {className, interfaceName,
            [create] {
                // The manager is looked up when an object is made, not when the table is built, so
                // building the table creates no ability.
                Interface *object = (TesselAbilityManager::instance()->*create)();
                // The dynamic cast crosses from the interface to the QObject base and gives null
                // if the object is not a QObject. The other half keeps the exact interface
                // address, which the static cast in destroy needs.
                return qMakePair(dynamic_cast<QObject *>(object), static_cast<void *>(object));
            },
            [](void *object) { delete static_cast<Interface *>(object); }, methods};
}

QList<Ability> abilities()
{
    return {
        ability<ILauncher>("TesselLauncher", "ILauncher", &TesselAbilityManager::createLauncher),
        ability<IShutdownRequest>("TesselShutdownRequest", "IShutdownRequest",
                                  &TesselAbilityManager::createShutdownRequest),
        ability<IDesktop>("TesselDesktop", "IDesktop", &TesselAbilityManager::createDesktop),
        ability<IFileManager>("TesselFileManager", "IFileManager", &TesselAbilityManager::createFileManager),
        ability<IWindowsManager>("TesselWindowsManager", "IWindowsManager",
                                 &TesselAbilityManager::createWindowsManager),
        ability<IAppStore>("TesselAppStore", "IAppStore", &TesselAbilityManager::createAppStore),
        ability<IBrowser>("LinuxBrowser", "IBrowser", &TesselAbilityManager::createBrowser),
        ability<ICapture>("TesselCapture", "ICapture", &TesselAbilityManager::createCapture),
        ability<IManual>("TesselManual", "IManual", &TesselAbilityManager::createManual),
        ability<IMail>("TesselMail", "IMail", &TesselAbilityManager::creatMail),
        ability<IMap>("LinuxMap", "IMap", &TesselAbilityManager::createMap),
        ability<ISchedule>("TesselCalendar", "ISchedule", &TesselAbilityManager::createCalendar),
        ability<ISystemSetting>("TesselControlCenter", "ISystemSetting", &TesselAbilityManager::createControlCenter),
        ability<IVoiceMemo>("TesselVoiceNote", "IVoiceMemo", &TesselAbilityManager::createVoiceNote),
        // The answer's signal and the slot that receives it.
        ability<IContact>("TesselContact", "IContact", &TesselAbilityManager::createContact,
                          {"signalFinished()", "slotActionReturn(QString,QString)"}),
        {"LinuxProcess", "IProcess",
         [] {
             // This object comes straight from new and not from a manager method, so its entry is
             // written out by hand instead of through the template.
             IProcess *object = new LinuxProcess();
             return qMakePair(dynamic_cast<QObject *>(object), static_cast<void *>(object));
         },
         [](void *object) { delete static_cast<IProcess *>(object); }},
    };
}
} // namespace

class TestTesselAbilityManager : public QObject
{
    Q_OBJECT
private slots:
    void oneManager();
    void abilities_data();
    void abilities();
};

// Repeated calls must give the same pointer. The manager has no parent, and a method count equal
// to QObject's shows that it adds no signals, slots or invokable methods.
void TestTesselAbilityManager::oneManager()
{
    TesselAbilityManager *manager = TesselAbilityManager::instance();
    QVERIFY(manager);
    QCOMPARE(TesselAbilityManager::instance(), manager);
    QVERIFY(!manager->parent());
    QCOMPARE(manager->metaObject()->methodCount(), QObject::staticMetaObject.methodCount());
}

void TestTesselAbilityManager::abilities_data()
{
    QTest::addColumn<int>("index");
    // The leading :: reaches the table function, because inside the class the plain name means the
    // test slot.
    const QList<Ability> all = ::abilities();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all[i].className) << i;
}

void TestTesselAbilityManager::abilities()
{
    QFETCH(int, index);
    const Ability ability = ::abilities().at(index);

    // Two objects from one entry show that create makes a new one per call and does not share a
    // single instance.
    const auto first = ability.create();
    const auto second = ability.create();
    // Also catches an object whose cast to QObject gave null, before the checks below use it.
    QVERIFY(first.first && second.first);
    QVERIFY(first.first != second.first);
    // Without a parent nothing else deletes the object, so the caller owns it, as the destroy
    // calls at the end do.
    QVERIFY(!first.first->parent());

    // Cast by name: the class name gives the object, the interface name its interface part.
    QCOMPARE(first.first->metaObject()->className(), ability.className);
    // qt_metacast returns a void pointer already adjusted to the named base, so it is compared
    // with addresses and not with typed pointers.
    QCOMPARE(first.first->qt_metacast(ability.className), static_cast<void *>(first.first));
    QCOMPARE(first.first->qt_metacast(ability.interfaceName), first.second);
    // The interface part lies at another address than the QObject part, so a caller must not treat
    // one pointer as the other without a cast.
    QVERIFY(first.first->qt_metacast(ability.interfaceName) != static_cast<void *>(first.first));
    // No signals, slots or properties of its own but those listed.
    const QMetaObject *meta = first.first->metaObject();
    // Indexes below QObject's own count are inherited methods, so the loop starts after them. For
    // TesselContact it collects signalFinished() and then slotActionReturn(QString,QString). The
    // comparison depends on order, and moc numbers signals before slots.
    QStringList methods;
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i)
        methods << QString::fromLatin1(meta->method(i).methodSignature());
    QCOMPARE(methods, ability.methods);
    QCOMPARE(first.first->metaObject()->propertyCount(), QObject::staticMetaObject.propertyCount());

    // Deleting through the interface ends the whole object, its QObject part included.
    QPointer<QObject> watched(first.first);
    // The guarded pointer turns null and the signal fires once only if the delete reaches the
    // QObject destructor, which takes a virtual destructor in the interface.
    QSignalSpy destroyed(first.first, &QObject::destroyed);
    ability.destroy(first.second);
    QVERIFY(watched.isNull());
    QCOMPARE(destroyed.count(), 1);
    ability.destroy(second.second);
}

QTEST_GUILESS_MAIN(TestTesselAbilityManager)
#include "tst_tesselabilitymanager.moc"
