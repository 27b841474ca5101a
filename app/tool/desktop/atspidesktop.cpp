#include "atspidesktop.h"

#include "threadhandoff.h"
#include "util.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

#include <atspi/atspi.h>

#include <dlfcn.h>
#include <unistd.h>
#include <vector>

namespace {
const char kFocusEvent[] = "object:state-changed:focused";
const char kDeactivateEvent[] = "window:deactivate";
const char kDestroyEvent[] = "window:destroy";

bool isWindowEvent(const AtspiEvent *event)
{
    return g_str_has_prefix(event->type, "window:");
}

// An application that ended leaves its objects without one; some of the
// library's calls do not look before they use it.
bool isDefunct(AtspiAccessible *object)
{
    return !object || !object->parent.app;
}

AtspiRole roleOf(AtspiAccessible *object)
{
    GError *error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    g_clear_error(&error);
    return role;
}

// The context of the listener's thread once it has started the library, set
// under the library lock. It holds a reference of its own: a connection the
// worker meets after the loop ended still goes there.
std::atomic<GMainContext *> listenerContext{nullptr};

} // namespace

// The library attaches the accessibility bus as it starts, and the direct
// connection of an application that offers one (GTK's) as it first meets the
// application, to the default GLib context, whatever context it was given.
// The GUI thread's event dispatcher iterates that one without the library
// lock: it took the replies of the worker's calls, and moving a connection to
// the listener afterwards freed the connection's set-up while the GUI thread
// was still dispatching its watch. The library makes these calls through its
// exported symbol, which this definition takes: every connection of the
// library is attached to the listener's context from the start, never moved.
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection *connection, GMainContext *context)
{
    using Setup = void (*)(DBusConnection *, GMainContext *);
    static const auto librarySetup
        = reinterpret_cast<Setup>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    if (!librarySetup)
        qFatal("the accessibility library's connection set-up is missing");
    GMainContext *listener = listenerContext;
    if (listener && (!context || context == g_main_context_default()))
        context = listener;
    librarySetup(connection, context);
}

// The time left to one event's calls. Before each call of the library the
// library's time-out is set to what is left, so an application that stops
// answering in the middle of an event holds the worker, and the callers
// queued behind it, at most the event's bound: not the library's 800 ms a
// call, nor the 15 s it allows an application that has just started.
class AtspiEventBudget
{
public:
    explicit AtspiEventBudget(int boundMs)
        : m_bound(boundMs)
    {
        m_clock.start();
    }
    // Under the library lock, before a call: false once the time is spent.
    bool arm()
    {
        const int left = leftMs();
        if (left <= 0)
            return false;
        atspi_set_timeout(left, left);
        return true;
    }
    int leftMs() const { return int(qMax<qint64>(0, m_bound - m_clock.elapsed())); }
    bool spent() const { return leftMs() <= 0; }

private:
    QElapsedTimer m_clock;
    int m_bound;
};

namespace {

// Under the library lock: the time-out every call of the library gets, with
// no longer allowance for an application that has just started.
void setLibraryTimeout(int ms)
{
    atspi_set_timeout(ms, ms);
}

// The application an accessible belongs to, as the library's own walk finds it.
// That walk reads the object's application again after a bus call, while which
// the application's exit can be dispatched and the pointer cleared; here every
// step checks it again. Null also when the event's time ran out.
AtspiAccessible *applicationOf(AtspiAccessible *object, AtspiEventBudget &budget)
{
    constexpr int kMaxDepth = 64; // a toolkit's parent loop must not hold the worker
    if (isDefunct(object))
        return nullptr;
    g_object_ref(object);
    for (int depth = 0; depth < kMaxDepth && budget.arm(); ++depth) {
        GError *error = nullptr;
        AtspiAccessible *parent = atspi_accessible_get_parent(object, &error);
        g_clear_error(&error);
        if (!parent) {
            if (budget.spent())
                break;
            // No parent given: the application's root stands in.
            const AtspiRole role = roleOf(object);
            AtspiAccessible *root = isDefunct(object) ? nullptr : object->parent.app->root;
            if (role == ATSPI_ROLE_APPLICATION || !root)
                return object;
            g_object_ref(root);
            g_object_unref(object);
            if (!budget.arm() || roleOf(root) == ATSPI_ROLE_DESKTOP_FRAME) {
                g_object_unref(root);
                return nullptr;
            }
            return root;
        }
        if (parent == object || !budget.arm() || roleOf(parent) == ATSPI_ROLE_DESKTOP_FRAME) {
            g_object_unref(parent);
            if (budget.spent())
                break;
            return object;
        }
        g_object_unref(object);
        object = parent;
    }
    g_object_unref(object);
    return nullptr;
}

// The toolkit an application names. The library's getter reads the
// application again after its bus call, during which the application's exit
// can be dispatched; this call waits without dispatching anything, at most
// timeoutMs, and keeps the answer where the library keeps it.
QString toolkitNameOf(AtspiAccessible *application, int timeoutMs)
{
    if (isDefunct(application) || timeoutMs <= 0)
        return QString();
    AtspiApplication *app = application->parent.app;
    if (app->toolkit_name)
        return QString::fromUtf8(app->toolkit_name);
    if (!app->bus || !app->bus_name || !application->parent.path)
        return QString();

    DBusMessage *call = dbus_message_new_method_call(app->bus_name, application->parent.path,
                                                     DBUS_INTERFACE_PROPERTIES, "Get");
    if (!call)
        return QString();
    const char *interface = "org.a11y.atspi.Application";
    const char *property = "ToolkitName";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(app->bus, call, timeoutMs, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    if (!reply)
        return QString();
    QString name;
    DBusMessageIter iter;
    if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        DBusMessageIter value;
        dbus_message_iter_recurse(&iter, &value);
        if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING) {
            const char *text = nullptr;
            dbus_message_iter_get_basic(&value, &text);
            name = QString::fromUtf8(text);
            if (application->parent.app == app && !app->toolkit_name)
                app->toolkit_name = g_strdup(text);
        }
    }
    dbus_message_unref(reply);
    return name;
}

QString takeString(gchar *text)
{
    const QString value = QString::fromUtf8(text);
    g_free(text);
    return value;
}
} // namespace

namespace {
const int kDefaultCallBoundMs = 800;
std::atomic<int> callBoundMs{kDefaultCallBoundMs};
// Half the callers' wait: a call queued behind an event whose application
// stopped answering still begins in time.
const int kDefaultEventBoundMs = 400;
std::atomic<int> eventBoundMs{kDefaultEventBoundMs};
} // namespace

// One call of a caller on the worker.
struct AtspiDesktop::Task
{
    enum State { Waiting, Running, Done, Dropped };
    std::function<void()> body;
    std::mutex mutex;
    std::condition_variable changed;
    State state = Waiting;
};

void AtspiDesktop::setCallBound(int ms)
{
    callBoundMs = ms > 0 ? ms : kDefaultCallBoundMs;
}

int AtspiDesktop::callBound()
{
    return callBoundMs;
}

void AtspiDesktop::setEventBound(int ms)
{
    eventBoundMs = ms > 0 ? ms : kDefaultEventBoundMs;
}

int AtspiDesktop::eventBound()
{
    return eventBoundMs;
}

void AtspiDesktop::setHandlingObserver(HandlingObserver observer)
{
    std::lock_guard<std::mutex> lock(m_observerMutex);
    m_handlingObserver = std::move(observer);
}

void AtspiDesktop::holdWorker(bool hold)
{
    {
        std::unique_lock<std::mutex> lock(m_eventMutex);
        m_holdWorker = hold;
        // An event taken before the hold is still handled: the hold holds
        // once that is done, so what a test counts after it is its own.
        if (hold && m_eventThread.joinable())
            m_workerWaitingChanged.wait(lock, [this] { return m_workerWaiting || !m_running; });
    }
    m_workerWake.notify_all();
}

void AtspiDesktop::postToWorker(std::function<void()> f)
{
    auto task = std::make_shared<Task>();
    task->body = std::move(f);
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_tasks.push_back(task);
    }
    m_workerWake.notify_all();
}

template <typename R>
R AtspiDesktop::onWorker(std::function<R()> f, R ifNotBegun, R ifUnfinished)
{
    if (std::this_thread::get_id() == m_eventThread.get_id())
        return f();
    auto result = std::make_shared<R>();
    auto task = std::make_shared<Task>();
    task->body = [f = std::move(f), result] { *result = f(); };
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_tasks.push_back(task);
    }
    m_workerWake.notify_all();
    std::unique_lock<std::mutex> lock(task->mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(callBound());
    if (task->changed.wait_until(lock, deadline, [&] { return task->state == Task::Done; }))
        return *result;
    if (task->state == Task::Waiting) {
        task->state = Task::Dropped;
        qWarning() << "accessibility call not begun within" << callBound() << "ms";
        return ifNotBegun;
    }
    qWarning() << "accessibility call not answered within" << callBound() << "ms";
    return ifUnfinished;
}

AtspiDesktop *AtspiDesktop::getInstance()
{
    static AtspiDesktop instance;
    return &instance;
}

AtspiDesktop::AtspiDesktop()
    : QThread(nullptr)
    , m_ownPid(int(getpid()))
{
    m_eventThread = std::thread(&AtspiDesktop::processVectorAtspiEvent, this);
}

AtspiDesktop::~AtspiDesktop()
{
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_running = false;
    }
    m_workerWake.notify_all();
    listenerUnRegister();
    wait();
    ThreadHandOff::joined();
    if (m_eventThread.joinable())
        m_eventThread.join();
    for (AtspiEvent *event : m_vectorAtspiEvent)
        freeAtspiEvent(event);
    m_vectorAtspiEvent.clear();
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        resetRecord();
    }
    // Only once the loop's thread is gone.
    if (m_initialised)
        atspi_exit();
    if (GMainContext *context = listenerContext.exchange(nullptr))
        g_main_context_unref(context);
}

void AtspiDesktop::run()
{
    if (Util::isAccessibilityEnabled())
        listenerRegister();
    ThreadHandOff::finished();
}

void AtspiDesktop::listenerRegister()
{
    qDebug() << "enter listener_register";
    // A context of this thread's own: the GUI thread's event dispatcher
    // iterates the default one, which would run the listener there.
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    AtspiEventListener *listener = nullptr;
    {
        std::lock_guard<std::mutex> library(m_libraryMutex);
        // Before the library starts: its bus goes to this context at once.
        if (GMainContext *previous = listenerContext.exchange(g_main_context_ref(context)))
            g_main_context_unref(previous);
        const int status = atspi_init();
        qDebug().noquote() << QStringLiteral("Starting [atspi status %1]").arg(status);
        // 2: no accessibility bus. Any further call of the library would then
        // reach libdbus without a connection, whose check aborts the program.
        if (status == 2) {
            qWarning() << "no accessibility bus: the listener stays idle";
            g_main_context_unref(listenerContext.exchange(nullptr));
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
            return;
        }
        m_initialised = true;
        atspi_set_main_context(context);
        listener = atspi_event_listener_new(&AtspiDesktop::onAtspiEvent, this, nullptr);
        if (listener) {
            qDebug() << "enter focused:" << bool(atspi_event_listener_register(listener, kFocusEvent, nullptr));
            qDebug() << "enter deactive:" << bool(atspi_event_listener_register(listener, "window:", nullptr));
        } else {
            qDebug() << "enter focused is nullptr";
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_loopMutex);
        m_context = context;
    }

    // The loop by hand: the library is not thread-safe, so it only runs (and
    // its event callback only comes) while this thread holds the library
    // lock, which the worker and the callers take for their calls; the
    // waiting for the bus is done without it.
    g_main_context_acquire(context);
    std::vector<GPollFD> fds(8);
    while (!m_quit) {
        gint priority = 0;
        gint timeout = -1;
        gint count;
        {
            std::lock_guard<std::mutex> library(m_libraryMutex);
            g_main_context_prepare(context, &priority);
            while ((count = g_main_context_query(context, priority, &timeout, fds.data(), gint(fds.size())))
                   > gint(fds.size()))
                fds.resize(size_t(count));
        }
        if (m_quit)
            break;
        g_poll(fds.data(), guint(count), timeout);
        std::lock_guard<std::mutex> library(m_libraryMutex);
        // The library's calls made while it dispatches an event are the
        // event's: no 15 s for an application that has just started.
        setLibraryTimeout(eventBound());
        if (g_main_context_check(context, priority, fds.data(), count))
            g_main_context_dispatch(context);
    }
    g_main_context_release(context);
    qDebug() << "end listener_register atspi_event_main";

    {
        std::lock_guard<std::mutex> library(m_libraryMutex);
        if (listener) {
            atspi_event_listener_deregister(listener, kFocusEvent, nullptr);
            atspi_event_listener_deregister(listener, "window:", nullptr);
            g_object_unref(listener);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_loopMutex);
        m_context = nullptr;
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

void AtspiDesktop::listenerUnRegister()
{
    qDebug() << "enter atspi_event_quit atspi_exit ";
    {
        std::lock_guard<std::mutex> lock(m_loopMutex);
        m_quit = true;
        if (m_context)
            g_main_context_wakeup(m_context);
    }
    qDebug() << "end  atspi_event_quit atspi_exit ";
}

void AtspiDesktop::setIntakeObserver(IntakeObserver observer)
{
    std::lock_guard<std::mutex> lock(m_observerMutex);
    m_observer = std::move(observer);
}

void AtspiDesktop::freeAtspiEvent(AtspiEvent *event)
{
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiDesktop::onAtspiEvent(AtspiEvent *event, void *user)
{
    // Runs inside the loop's dispatch, under the library lock.
    auto *self = static_cast<AtspiDesktop *>(user);
    const bool focus = g_strcmp0(event->type, kFocusEvent) == 0;
    if (!event->source
        || (!focus && g_strcmp0(event->type, kDeactivateEvent) != 0 && g_strcmp0(event->type, kDestroyEvent) != 0)) {
        freeAtspiEvent(event);
        return;
    }
    GError *error = nullptr;
    const int pid = int(atspi_accessible_get_process_id(event->source, &error));
    g_clear_error(&error);
    // The assistant's own windows never become the target; nor does focus lost.
    const bool queued = pid != self->m_ownPid && !(focus && event->detail1 == 0);
    {
        std::lock_guard<std::mutex> lock(self->m_observerMutex);
        if (self->m_observer)
            self->m_observer(QString::fromUtf8(event->type), pid, queued);
    }
    if (!queued) {
        freeAtspiEvent(event);
        return;
    }
    if (focus)
        self->m_focusPid = pid;
    {
        std::lock_guard<std::mutex> lock(self->m_eventMutex);
        self->m_vectorAtspiEvent.push_back(event);
    }
    self->m_workerWake.notify_all();
}

void AtspiDesktop::processVectorAtspiEvent(AtspiDesktop *self)
{
    qDebug() << "~~~enter" << "processVectorAtspiEvent";
    std::vector<AtspiEvent *> older;
    for (;;) {
        AtspiEvent *event = nullptr;
        std::shared_ptr<Task> task;
        {
            // Asleep until there is something to do: no wake-up of its own.
            std::unique_lock<std::mutex> lock(self->m_eventMutex);
            self->m_workerWaiting = true;
            self->m_workerWaitingChanged.notify_all();
            self->m_workerWake.wait(lock, [self] {
                return !self->m_running || !self->m_tasks.empty()
                    || (!self->m_holdWorker && !self->m_vectorAtspiEvent.empty());
            });
            self->m_workerWaiting = false;
            if (!self->m_running)
                break;
            // The callers' calls first: they wait for them.
            if (!self->m_tasks.empty()) {
                task = self->m_tasks.front();
                self->m_tasks.pop_front();
            } else {
                // The newest focus stands for the events before it. The
                // window events after it are handled in turn: the focused
                // application's may end its record, while the one the focus
                // left, which often tells last, must not undo it.
                std::vector<AtspiEvent *> &queue = self->m_vectorAtspiEvent;
                const auto newestFocus = std::find_if(queue.rbegin(), queue.rend(), [](const AtspiEvent *queued) {
                    return g_strcmp0(queued->type, kFocusEvent) == 0;
                });
                const auto next = newestFocus == queue.rend() ? queue.begin() : std::prev(newestFocus.base());
                event = *next;
                older.assign(queue.begin(), next);
                queue.erase(queue.begin(), next + 1);
            }
        }
        if (task) {
            {
                std::lock_guard<std::mutex> lock(task->mutex);
                if (task->state == Task::Dropped)
                    continue;
                task->state = Task::Running;
            }
            {
                // A caller's calls wait no longer than the caller does.
                std::lock_guard<std::mutex> library(self->m_libraryMutex);
                setLibraryTimeout(callBound());
            }
            task->body();
            {
                std::lock_guard<std::mutex> lock(task->mutex);
                task->state = Task::Done;
            }
            task->changed.notify_all();
            continue;
        }
        {
            std::lock_guard<std::mutex> library(self->m_libraryMutex);
            for (AtspiEvent *dropped : older)
                freeAtspiEvent(dropped);
        }
        older.clear();
        HandlingObserver observer;
        {
            std::lock_guard<std::mutex> lock(self->m_observerMutex);
            observer = self->m_handlingObserver;
        }
        if (observer) {
            // The observer lock is taken under the library lock by the
            // listener's callback: never the other way round.
            int pid;
            {
                std::lock_guard<std::mutex> library(self->m_libraryMutex);
                GError *error = nullptr;
                pid = int(atspi_accessible_get_process_id(event->source, &error));
                g_clear_error(&error);
            }
            observer(QString::fromUtf8(event->type), pid);
        }
        AtspiEventBudget budget(eventBound());
        bool handle;
        {
            std::lock_guard<std::mutex> library(self->m_libraryMutex);
            handle = !isDefunct(event->source) && budget.arm()
                 && (isWindowEvent(event) || (event->detail1 != 0 && isEditable(event->source)));
        }
        bool dropped = !handle && budget.spent();
        if (handle) {
            dropped = !self->processAtspiEvent(event, budget);
            ++self->m_handledEvents;
        }
        if (dropped) {
            qWarning().noquote() << QStringLiteral("accessibility event %1 dropped: its application did not answer "
                                                   "within %2 ms")
                                        .arg(QString::fromUtf8(event->type))
                                        .arg(eventBound());
        }
        std::lock_guard<std::mutex> library(self->m_libraryMutex);
        freeAtspiEvent(event);
    }
    qDebug() << "~~~end" << "processVectorAtspiEvent";
}

bool AtspiDesktop::isEditable(AtspiAccessible *object)
{
    if (!object)
        return false;
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    if (!states)
        return false;
    const bool editable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
    g_object_unref(states);
    return editable;
}

void AtspiDesktop::releaseInterfaces()
{
    std::lock_guard<std::mutex> library(m_libraryMutex);
    if (m_AtspiText)
        g_object_unref(m_AtspiText);
    if (m_AtspiEditableText)
        g_object_unref(m_AtspiEditableText);
}

void AtspiDesktop::resetRecord()
{
    releaseInterfaces();
    m_AtspiText = nullptr;
    m_AtspiEditableText = nullptr;
    m_appName.clear();
    m_errorInfo.clear();
    m_appInfo.clear();
    m_textPid = -1;
    m_ownsInsertPos = false;
}

bool AtspiDesktop::processAtspiEvent(AtspiEvent *event, AtspiEventBudget &budget)
{
    const bool window = isWindowEvent(event);
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        if (window && m_appName.isEmpty())
            return true;
    }
    // The bus queries run outside the state lock: callers are not held up
    // while the application answers.
    QString appName;
    QString toolkit;
    {
        std::lock_guard<std::mutex> library(m_libraryMutex);
        GError *error = nullptr;
        AtspiAccessible *application = applicationOf(event->source, budget);
        if (application && isDefunct(application)) {
            g_object_unref(application);
            application = nullptr;
        }
        if (application && budget.arm()) {
            appName = takeString(atspi_accessible_get_name(application, &error));
            g_clear_error(&error);
            toolkit = toolkitNameOf(application, budget.leftMs());
        }
        if (application)
            g_object_unref(application);
    }
    // What was read after the time ran out is not trusted: a call that
    // ran out leaves its answer empty.
    if (budget.spent())
        return false;
    if (window) {
        std::lock_guard<std::mutex> state(m_stateMutex);
        if (appName == m_appName)
            resetRecord();
        return true;
    }
    if (event->detail1 == 0)
        return true;

    int sourcePid;
    AtspiText *text;
    AtspiEditableText *editable;
    QString role;
    {
        std::lock_guard<std::mutex> library(m_libraryMutex);
        if (isDefunct(event->source) || !budget.arm())
            return !budget.spent();
        GError *error = nullptr;
        sourcePid = int(atspi_accessible_get_process_id(event->source, &error));
        g_clear_error(&error);
        text = atspi_accessible_get_text_iface(event->source);
        editable = text ? atspi_accessible_get_editable_text_iface(event->source) : nullptr;
        if (text && editable && budget.arm()) {
            role = takeString(atspi_accessible_get_localized_role_name(event->source, &error));
            g_clear_error(&error);
        }
        if (budget.spent()) {
            if (text)
                g_object_unref(text);
            if (editable)
                g_object_unref(editable);
            return false;
        }
    }

    std::lock_guard<std::mutex> state(m_stateMutex);
    m_errorInfo.clear();
    m_appInfo.clear();
    m_appName = appName;
    m_isGtk = 0;
    m_ownsInsertPos = false;
    releaseInterfaces();
    m_AtspiText = text;
    m_AtspiEditableText = editable;
    if (!text) {
        m_errorInfo = QStringLiteral("---init m_AtspiText failed---");
    } else if (!editable) {
        m_errorInfo = QStringLiteral("---init m_AtspiEditableText failed---");
    } else {
        m_isGtk = toolkit == QLatin1String("gtk") ? 1 : 0;
        // The pid of the object captured: the focus may already have moved on
        // to another application whose event is still queued.
        m_textPid = sourcePid;
    }
    m_appInfo = QStringLiteral("app(") + appName + QStringLiteral(") toolkit(") + toolkit
                + QStringLiteral(") roleName(") + role + QStringLiteral(")");
    return true;
}

QString AtspiDesktop::appInfo()
{
    return onWorker<QString>(
        [this] {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            return m_appInfo;
        },
        QString(), QString());
}

bool AtspiDesktop::insertAtPos(const QString &text)
{
    m_placedText = text;
    m_ownsInsertPos = true;
    // An empty insertion changes no text, but some toolkits move the caret to
    // the end on it.
    if (text.isEmpty())
        return true;
    const QByteArray utf8 = text.toUtf8();
    GError *error = nullptr;
    gboolean inserted;
    if (m_isGtk) {
        inserted = atspi_editable_text_insert_text(m_AtspiEditableText, m_insertPos, utf8.constData(), utf8.size(),
                                                   &error);
    } else {
        inserted = atspi_editable_text_insert_text(m_AtspiEditableText, m_insertPos, utf8.constData(), text.size(),
                                                   &error);
    }
    // A refused insert is no insertion: the caller falls back, or the text is lost.
    const bool ok = inserted && !error;
    if (error)
        qWarning() << "atspi insert text failed:" << error->message;
    g_clear_error(&error);
    if (!ok) {
        m_placedText.clear();
        m_ownsInsertPos = false;
        return false;
    }
    if (m_isGtk) {
        atspi_text_set_caret_offset(m_AtspiText, m_insertPos + text.size(), &error);
        g_clear_error(&error);
    }
    return true;
}

bool AtspiDesktop::atspiInsertText(const QString &text, const int &status, const bool &isLast)
{
    Q_UNUSED(isLast);
    const int kind = status;
    return onWorker<bool>([this, text, kind] { return insertOnWorker(text, kind); }, false, true);
}

bool AtspiDesktop::insertOnWorker(const QString &text, int status)
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    dropDefunctRecord();
    if (!m_AtspiText || !m_AtspiEditableText)
        return false;
    std::lock_guard<std::mutex> library(m_libraryMutex);
    GError *error = nullptr;
    AtspiRange *range = atspi_text_get_selection(m_AtspiText, 0, &error);
    g_clear_error(&error);
    if (range && range->start_offset != range->end_offset) {
        qDebug() << "iat delete pos:" << range->start_offset << range->end_offset;
        atspi_editable_text_delete_text(m_AtspiEditableText, range->start_offset, range->end_offset, &error);
        g_clear_error(&error);
        // The text goes where the selection was; some toolkits move the caret
        // to the end when text is deleted.
        atspi_text_set_caret_offset(m_AtspiText, range->start_offset, &error);
        g_clear_error(&error);
        // What this dictation placed may have gone with the selection.
        m_ownsInsertPos = false;
    }
    if (range)
        g_boxed_free(ATSPI_TYPE_RANGE, range);

    const int caret = int(atspi_text_get_caret_offset(m_AtspiText, &error));
    g_clear_error(&error);
    switch (status) {
    case 0:
        if (text.isEmpty())
            break;
        m_insertPos = caret;
        return insertAtPos(text);
    case 1:
        // Only what this dictation placed on this object is replaced, and only
        // while it is still there unchanged; otherwise the text goes in at the
        // caret and nothing is deleted.
        if (m_ownsInsertPos && placedTextIsIntact()) {
            if (!m_placedText.isEmpty()) {
                atspi_editable_text_delete_text(m_AtspiEditableText, m_insertPos, m_insertPos + m_placedText.size(),
                                                &error);
                g_clear_error(&error);
            }
            atspi_text_set_caret_offset(m_AtspiText, m_insertPos, &error);
            g_clear_error(&error);
        } else {
            m_insertPos = caret;
        }
        return insertAtPos(text);
    case 2:
        m_insertPos = caret;
        return insertAtPos(text);
    default:
        break;
    }
    return true;
}

void AtspiDesktop::endInsertion()
{
    // After any insertion still under way, without waiting for it.
    postToWorker([this] {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_ownsInsertPos = false;
    });
}

bool AtspiDesktop::placedTextIsIntact()
{
    if (m_placedText.isEmpty())
        return true;
    GError *error = nullptr;
    const QString there
        = takeString(atspi_text_get_text(m_AtspiText, m_insertPos, m_insertPos + m_placedText.size(), &error));
    const bool failed = error != nullptr;
    g_clear_error(&error);
    return !failed && there == m_placedText;
}

void AtspiDesktop::dropDefunctRecord()
{
    bool defunct;
    {
        std::lock_guard<std::mutex> library(m_libraryMutex);
        defunct = m_AtspiText && isDefunct(ATSPI_ACCESSIBLE(m_AtspiText));
    }
    // Its application ended, perhaps without a window event the worker
    // could still handle.
    if (defunct)
        resetRecord();
}

bool AtspiDesktop::captureMatchesFocus()
{
    dropDefunctRecord();
    if (m_AtspiText && m_textPid == m_focusPid)
        return true;
    qDebug() << "m_AtspiText is nullptr or pid error:" << m_focusPid << m_textPid;
    return false;
}

bool AtspiDesktop::isCaptureTextSuccess()
{
    return onWorker<bool>(
        [this] {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            return captureMatchesFocus();
        },
        false, false);
}

QString AtspiDesktop::getSelectedContext()
{
    return onWorker<QString>([this] { return selectionOnWorker(); }, QString(), QString());
}

QString AtspiDesktop::selectionOnWorker()
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    if (!captureMatchesFocus())
        return QString();
    std::lock_guard<std::mutex> library(m_libraryMutex);
    GError *error = nullptr;
    AtspiRange *range = atspi_text_get_selection(m_AtspiText, 0, &error);
    g_clear_error(&error);
    if (!range)
        return QString();
    const int start = range->start_offset;
    const int end = range->end_offset;
    g_boxed_free(ATSPI_TYPE_RANGE, range);
    qDebug() << "select pos:" << start << end;
    if (start == end)
        return QString();
    const QString text = takeString(atspi_text_get_text(m_AtspiText, start, end, &error));
    g_clear_error(&error);
    return text;
}
