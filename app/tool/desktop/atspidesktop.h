#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEvent AtspiEvent;
typedef struct _AtspiText AtspiText;
typedef struct _AtspiEditableText AtspiEditableText;
typedef struct _GMainContext GMainContext;
class AtspiEventBudget;

// Follows over the AT-SPI accessibility bus which object of which other
// application has the keyboard focus, and keeps the text interfaces of the
// last focused editable object: dictated text is inserted there and its
// selection read. Its thread runs the AT-SPI loop; a worker of its own
// handles the queued events, of a burst only the newest focus and the window
// events after it, and makes every call of the callers into the library:
// they wait for its answer at most callBound() ms, so an application slow to
// answer over the bus never holds the GUI thread.
class AtspiDesktop : public QThread
{
    Q_OBJECT
public:
    static AtspiDesktop *getInstance();

    // Public for tests; the program uses getInstance().
    AtspiDesktop();
    ~AtspiDesktop() override;

    void listenerRegister();
    void listenerUnRegister();

    static bool isEditable(AtspiAccessible *object);

    // Inserts at the focused object's caret (status 0 begin, 1 replace what
    // this dictation placed, 2 finish); false without the object's text
    // interfaces, when the application refused the insert, or when the
    // worker could not begin it within the bound (one it began is counted
    // as served, so that the text cannot arrive twice).
    bool atspiInsertText(const QString &text, const int &status, const bool &isLast);
    // Ends the dictation: a later status-1 request replaces nothing placed before.
    void endInsertion();
    bool isCaptureTextSuccess();
    QString getSelectedContext();
    int getFocusPid() const { return m_focusPid; }
    QString appInfo();

    // Seam for tests: called on the listener thread for every event of the
    // three kinds it takes, with the source's process id and whether it was queued.
    using IntakeObserver = std::function<void(const QString &type, int pid, bool queued)>;
    void setIntakeObserver(IntakeObserver observer);
    // Seams for tests: a held worker leaves the queue alone, so a burst can
    // be queued before it looks (holding returns once the worker has ended
    // the event it was in); the number of events it handled.
    void holdWorker(bool hold);
    // The callers' wait for the worker, 800 ms unless set (tests); 0 or less
    // restores the default.
    static void setCallBound(int ms);
    static int callBound();
    // All the calls the worker makes for one event end within this, 400 ms
    // unless set (tests); an event whose application did not answer in time
    // is dropped. 0 or less restores the default.
    static void setEventBound(int ms);
    static int eventBound();
    // Seam for tests: called on the worker as it begins to handle an event,
    // with the source's process id.
    using HandlingObserver = std::function<void(const QString &type, int pid)>;
    void setHandlingObserver(HandlingObserver observer);
    // Seam for tests: the process whose events are dropped (this one by default).
    void setOwnPid(int pid) { m_ownPid = pid; }
    int handledEvents() const { return m_handledEvents; }

protected:
    void run() override;

private:
    struct Task;
    // Runs f on the worker and waits for it up to callBound(): its result;
    // ifNotBegun when it could not begin in time (it is then dropped),
    // ifUnfinished when it began but has not ended (it goes on alone).
    template <typename R>
    R onWorker(std::function<R()> f, R ifNotBegun, R ifUnfinished);
    // Runs f on the worker later, in order with the other calls.
    void postToWorker(std::function<void()> f);
    bool insertOnWorker(const QString &text, int status);
    QString selectionOnWorker();

    static void onAtspiEvent(AtspiEvent *event, void *user);
    static void processVectorAtspiEvent(AtspiDesktop *self);
    static void freeAtspiEvent(AtspiEvent *event);
    // False when the event's time ran out before its record was taken.
    bool processAtspiEvent(AtspiEvent *event, AtspiEventBudget &budget);
    void resetRecord();
    void releaseInterfaces();
    // False when the application refused the insert.
    bool insertAtPos(const QString &text);
    // Under m_stateMutex.
    bool captureMatchesFocus();
    void dropDefunctRecord();
    bool placedTextIsIntact();

    // The focused-object record, guarded by m_stateMutex.
    AtspiText *m_AtspiText = nullptr;
    AtspiEditableText *m_AtspiEditableText = nullptr;
    int m_isGtk = 0;
    int m_insertPos = 0;
    QString m_appName;
    QString m_appInfo;
    QString m_errorInfo;
    int m_textPid = -1;
    // What a status-1 request may replace: the text the last insertion of
    // this dictation placed at m_insertPos on this object; cleared by a new
    // capture and at the end of a dictation, so a replace never deletes text
    // it did not place.
    bool m_ownsInsertPos = false;
    QString m_placedText;

    std::mutex m_stateMutex;

    std::thread m_eventThread;
    // Guards the event queue and the calls' queue; the worker waits on
    // m_workerWake for either (or the end).
    std::mutex m_eventMutex;
    std::condition_variable m_workerWake;
    // The worker sits in its wait (under m_eventMutex): a hold waits for it.
    bool m_workerWaiting = false;
    std::condition_variable m_workerWaitingChanged;
    std::vector<AtspiEvent *> m_vectorAtspiEvent;
    std::deque<std::shared_ptr<Task>> m_tasks;
    std::atomic<bool> m_running{true};
    std::atomic<int> m_focusPid{-1};
    std::atomic<int> m_ownPid;
    std::atomic<bool> m_holdWorker{false};
    std::atomic<int> m_handledEvents{0};

    // libatspi is not thread-safe: every use of it, the loop's dispatch
    // included, holds this lock. Taken after m_stateMutex, never before it.
    std::mutex m_libraryMutex;
    bool m_initialised = false;
    std::mutex m_loopMutex;
    GMainContext *m_context = nullptr;
    std::atomic<bool> m_quit{false};

    std::mutex m_observerMutex;
    IntakeObserver m_observer;
    HandlingObserver m_handlingObserver;
};
