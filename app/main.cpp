#include "appinfo.h"
#include "audioplayerstream.h"
#include "desktopselection.h"
#include "dingplayer.h"
#include "eventmonitor.h"
#include "iatdbusserviceproxy.h"
#include "kovconfigurationlocalreader.h"
#include "mainwidget.h"
#include "naxocontroler.h"
#include "transdbusserviceproxy.h"
#include "ttsdbusserviceproxy.h"
#include "tzpaths.h"
#include "uidbusserviceproxy.h"
#include "util.h"
#include "vapplication.h"
#include "vguiapplicationhelper.h"
#include "vlogmanager.h"
#include "vplatformwindowhandle.h"
#include "vtitlebar.h"
#include "wakeupdbusserviceproxy.h"
#include "wkxwrapper.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QSharedMemory>
#include <QSocketNotifier>
#include <QSystemSemaphore>
#include <QTranslator>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <X11/Xlib.h> // after Qt's headers: its macros clash with them

namespace {

const char kServiceName[] = "com.sarnova.zirarududoz";
const char kDataDir[] = "/usr/share/TesselZIRarududoz";

int s_quitPipe[2] = {-1, -1};

// What lives until process exit without being deleted: the single-instance
// semaphore and segment, the translator and the five D-Bus objects.
QSystemSemaphore *s_semaphore = nullptr;
QSharedMemory *s_memory = nullptr;
QTranslator *s_translator = nullptr;
QObject *s_busObjects[5] = {};

// SIGTERM and SIGINT end the event loop like a normal quit, so the threads
// that stop on aboutToQuit (input monitor, speech SDK) end before exit.
void quitOnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(s_quitPipe[1], &byte, 1);
}

void installQuitSignals(QCoreApplication *app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_quitPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(s_quitPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [notifier] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(s_quitPipe[0], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = quitOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// A display that goes away ends the program at once, with status 0: Qt
// ends a process whose X connection broke with exit() on the GUI thread and
// Xlib with exit() on whichever thread's connection noticed it (the input
// monitor's), so two exits ran the static destructors under each other and
// under threads still at work. Nothing more is done on the dead connection.
QtMessageHandler s_previousHandler = nullptr;
std::atomic_flag s_displayLost = ATOMIC_FLAG_INIT;

[[noreturn]] void endOnLostDisplay()
{
    if (!s_displayLost.test_and_set()) {
        if (s_previousHandler)
            s_previousHandler(QtWarningMsg, QMessageLogContext(),
                              QStringLiteral("the display connection is gone: quitting"));
        ::_exit(0);
    }
    for (;;)
        ::pause(); // the first thread to notice ends the process
}

void watchLostDisplay(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (s_previousHandler)
        s_previousHandler(type, context, message);
    // Qt's last words before its exit() (the broken connection's event queue
    // logs a first notice of its own).
    if (message.startsWith(QLatin1String("The X11 connection broke (error")))
        endOnLostDisplay();
}

int onXlibIoError(Display *)
{
    endOnLostDisplay();
}

void installLostDisplayWatch()
{
    s_previousHandler = qInstallMessageHandler(watchLostDisplay);
    XSetIOErrorHandler(onXlibIoError);
}

// A session bus that goes away ends the event loop like a normal quit.
class SessionBusWatch : public QObject
{
    Q_OBJECT
public slots:
    void disconnected()
    {
        qWarning() << "the session bus connection is gone: quitting";
        QCoreApplication::quit();
    }
};

// A segment left by an instance that died without detaching goes away when
// its last user detaches; one held by a running instance survives.
void dropLeftoverSegment(const QString &name)
{
    QSharedMemory probe(name);
    if (probe.attach(QSharedMemory::ReadWrite))
        probe.detach();
}

} // namespace

bool isAlreadyRunning(const QString &name)
{
    // Kept until process exit: the segment marks this instance as running.
    s_semaphore = new QSystemSemaphore(QStringLiteral("Semaphore") + name, 1, QSystemSemaphore::Open);
    s_semaphore->acquire();

    // The segment's key is the key file's inode number cut to 16 bits, so a
    // new key file can land on the key of a segment that another process
    // left behind: the mark is then not made. That segment is dropped like
    // an instance's own leftover and the mark made again, a few times at
    // most; each try makes a new key file.
    bool running = false;
    for (int attempt = 0;; ++attempt) {
        dropLeftoverSegment(name);
        delete s_memory; // a failed create keeps the old key cached
        s_memory = new QSharedMemory(name);
        if (s_memory->attach(QSharedMemory::ReadWrite)) {
            running = true;
            break;
        }
        if (s_memory->create(1, QSharedMemory::ReadWrite))
            break;
        if (s_memory->error() != QSharedMemory::AlreadyExists || attempt == 7) {
            qWarning().noquote() << "cannot mark this instance as running:" << s_memory->errorString();
            break;
        }
    }

    s_semaphore->release(1);
    return running;
}

void adjustCurrentPath()
{
    qInfo() << "application path:" << QCoreApplication::applicationDirPath();
    qInfo() << "before set currentPath:" << QDir::currentPath();
    if (QDir(TzPaths::systemPath(QString::fromLatin1(kDataDir))).exists()) {
        QDir::setCurrent(qEnvironmentVariable("HOME") + QStringLiteral("/.cache/sarnova/TesselZIRarududoz"));
        qInfo() << "after set(local) currentPath:" << QDir::currentPath();
    } else {
        QDir::setCurrent(QCoreApplication::applicationDirPath());
        qInfo() << "after set(applicationDirPath) currentPath:" << QDir::currentPath();
    }
}

int main(int argc, char **argv)
{
    VGuiApplicationHelper::setColorCompositingEnabled(true);
    VGuiApplicationHelper::setUseInactiveColorGroup(false);
    // High-DPI scaling only takes effect when set before the application object.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    VApplication a(argc, argv);

    if (isAlreadyRunning(QCoreApplication::applicationName())) {
        qWarning().noquote() << QCoreApplication::applicationName() + QStringLiteral("(") + Util::getPackageVersion()
                                    + QStringLiteral(") is already running,so exit...");
        return -1;
    }
    // A signal during start-up is handled once the event loop runs.
    installQuitSignals(&a);

    a.setOrganizationName(QString::fromLatin1(AppInfo::kOrganizationName));
    a.setApplicationName(QString::fromLatin1(AppInfo::kApplicationName));

    const QString langName = QLocale::system().name();
    qDebug() << "system lang name:" << langName;
    s_translator = new QTranslator;
    const QStringList tags{QStringLiteral("zh_CN"), QStringLiteral("zh_HK"), QStringLiteral("zh_TW"),
                           QStringLiteral("bo"),    QStringLiteral("en"),    QStringLiteral("ug")};
    for (const QString &tag : tags) {
        if (langName.contains(tag)) {
            s_translator->load(TzPaths::systemPath(
                QStringLiteral("/usr/share/TesselZIRarududoz/translations/tesselzirarududoz_") + tag
                + QStringLiteral(".qm")));
            a.installTranslator(s_translator);
            break;
        }
    }
    qDebug() << "a.loadTranslator() bool:" << a.loadTranslator(QList<QLocale>() << QLocale::system());

    a.setApplicationVersion(QString::fromLatin1(AppInfo::kApplicationVersion));
    a.setQuitOnLastWindowClosed(false);

    VLogManager::registerConsoleAppender();
    VLogManager::registerFileAppender();
    installLostDisplayWatch();

    const QString product = QString::fromLatin1(AppInfo::kPackageName);
    KovConfigurationLocalReader::getInstance()->reloadConfiguration(product, Util::getPackageVersion());
    KovConfigurationLocalReader::getInstance()->syncAndReloadConfiguration(product, Util::getPackageVersion());

    qInfo() << "[time measurement] TesselZIRarududoz start init";
    qInfo() << Util::getBuildInfo();

    EventMonitor::getInstance()->start();

    adjustCurrentPath();

    // Its dictation panel holds the text insertion tool, which runs the
    // accessibility-bus listener and owns the Wayland selection reader that
    // the selected-text query reads.
    auto *window = new MainWidget;
    MainWidget &w = *window;
    VPlatformWindowHandle handle(&w);
    handle.setEnableSystemMove(false);

    w.titlebar()->setAttribute(Qt::WA_TranslucentBackground);
    w.titlebar()->setAutoFillBackground(false);
    w.titlebar()->setIcon(QIcon::fromTheme(QStringLiteral("desktop-ai-assistant")));
    w.titlebar()->setDisableFlags(Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                                  | Qt::WindowMaximizeButtonHint);
    w.titlebar()->setMenuVisible(false);
    w.titlebar()->setSeparatorVisible(false);

    const QString title = QObject::tr("Desktop AI Assistant");
    w.titlebar()->setTitle(title);
    w.setWindowTitle(title);
    a.setApplicationDisplayName(title);
    a.setProductName(title);
    a.setProductIcon(QIcon::fromTheme(QStringLiteral("desktop-ai-assistant")));
    a.setApplicationDescription(QStringLiteral("Desktop AI Assistant"));

    QDBusConnection bus = QDBusConnection::sessionBus();
    // Start-up goes on either way; the line lets the start-up order be seen
    // in the log.
    const auto exportObject = [&bus](const char *path, QObject *object) {
        if (bus.registerObject(QString::fromLatin1(path), object, QDBusConnection::ExportAllSlots))
            qDebug() << "D-Bus object registered:" << path;
        else
            qWarning() << "D-Bus object registration failed:" << path << bus.lastError().message();
    };
    static DesktopSelection selection;
    auto *ui = new UIdbusServiceProxy(&w, &selection);
    exportObject("/zirarududoz/tesselmain", ui);
    auto *iat = new IatdbusServiceProxy(nullptr);
    exportObject("/zirarududoz/iat", iat);
    auto *tts = new TtsdbusServiceProxy(&w);
    exportObject("/zirarududoz/tts", tts);
    auto *trans = new TransdbusServiceProxy(nullptr);
    exportObject("/zirarududoz/trans", trans);
    auto *wakeuper = new WakeupdbusServiceProxy(ui, nullptr);
    exportObject("/zirarududoz/voicewakeuper", wakeuper);

    s_busObjects[0] = ui;
    s_busObjects[1] = iat;
    s_busObjects[2] = tts;
    s_busObjects[3] = trans;
    s_busObjects[4] = wakeuper;

    WkxWrapper::getInstance()->startWork();

    if (!bus.registerService(QString::fromLatin1(kServiceName))) {
        qCritical().noquote() << QStringLiteral("error: service '") + QString::fromLatin1(kServiceName)
                                     + QStringLiteral("' is already registered by another application")
                              << bus.lastError().message();
    }

    SessionBusWatch busWatch;
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), &busWatch, SLOT(disconnected()));

    qInfo() << "[time measurement] TesselZIRarududoz init finished";

    const int code = a.exec();
    // The dictation panel's insertion tool hands its reader and proxy to
    // deleteLater: they go here, so the reader's threads end before the
    // process does.
    delete window;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The cloud connections' threads end here, while the statics they use still live.
    NaxoControler::getInstance()->shutdown();
    // The sound outputs go while the application object lives: the sound
    // plugin's engine, one of Qt's statics, at times aborted at exit when an
    // output was left to it.
    DingPlayer::destroyInstance();
    AudioPlayerStream::destroyInstance();
    return code;
}

#include "main.moc"
