/*
 * Follows the Wayland primary selection and keeps its latest text for lastSelectedText(). A
 * connection thread runs the event loop; each new primary offer gets a number and a pipe, and its
 * source is asked to write plain text there. Reader threads drain the pipes and store the text if
 * their number is still the newest. The text and numbers are static, shared by all instances under
 * one mutex. Destroying the client signals an eventfd that both the event loop and the readers
 * watch, then joins the connection thread before the readers.
 */
#include "waylandcopyselection.h"

#include "pipereader.h"

#include "data-control-client-protocol.h"

#include <QDebug>
#include <QStringList>

#include <wayland-client.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {
std::mutex s_textMutex;
// Stays null if the newest read fails or times out.
QString s_lastText;
// Reads in the order of their offers; only the newest may set the text.
quint64 s_lastRead = 0;

// A new offer: the text is null until its read ends. Returns the read's number.
quint64 beginRead()
{
    std::lock_guard<std::mutex> lock(s_textMutex);
    s_lastText = QString();
    // Counted under the same lock that clears the text. If read 8 begins while 7 is running, 7
    // finds that it is not the newest and changes nothing, whichever ends first.
    return ++s_lastRead;
}

// An older read that ends later is dropped: its stale selection would be
// read aloud or translated in place of the newer one.
bool setReadText(quint64 read, const QString &text)
{
    std::lock_guard<std::mutex> lock(s_textMutex);
    if (read != s_lastRead)
        return false;
    s_lastText = text;
    return true;
}

// The bytes up to the first zero byte, as UTF-8; a character cut by the size
// cap is dropped.
QString selectionText(const QByteArray &data, bool cut)
{
    QByteArray bytes = data.left(data.indexOf('\0') < 0 ? data.size() : data.indexOf('\0'));
    // If a zero byte ended the text, the cap did not cut its last character, so nothing needs
    // trimming.
    if (cut && bytes.size() == data.size()) {
        int start = bytes.size();
        // Steps back over continuation bytes (10xxxxxx) to the lead byte and cuts before it. For
        // the bytes 61 E4 BD, start goes from 3 to 2, E4 is a lead byte, and truncate(1) leaves
        // "a".
        while (start > 0 && (uchar(bytes.at(start - 1)) & 0xC0) == 0x80)
            --start;
        if (start > 0 && uchar(bytes.at(start - 1)) >= 0xC0)
            bytes.truncate(start - 1);
    }
    return QString::fromUtf8(bytes);
}

// Reached through the proxy's user data until a selection event puts it into m_primary or
// m_regular; dropOffer() then frees the struct and proxy together.
struct Offer
{
    zwlr_data_control_offer_v1 *proxy = nullptr;
    QStringList mimeTypes;
};
} // namespace

// Everything Wayland runs on the connection thread; the reads on reader
// threads of their own. The object itself is only built and destroyed on the
// owner's thread.
class WaylandCopySelection::Client
{
public:
    Client()
    {
        // The eventfd must exist before the thread that polls it. The thread starts in the
        // constructor's body, when the members declared after m_thread are initialised too.
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_thread = std::thread([this] { run(); });
    }

    ~Client()
    {
        // Nobody reads this value back, so the eventfd stays readable and this single write wakes
        // the event loop and every running read.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
        // The connection thread, which alone changes the list, has ended; the
        // readers take the lock to end (or to take the waiting read), so it
        // is not held while they are joined.
        for (Reader &reader : m_readers)
            reader.thread.join();
        m_readers.clear();
        if (m_waiting.fd >= 0)
            ::close(m_waiting.fd);
        ::close(m_wake);
    }

    // Atomic because the owner's thread sets the limits while readers may be running, and reads
    // hasDevice while the connection thread changes it.
    std::atomic<int> timeoutMs{kReadTimeoutMs};
    std::atomic<int> maxBytes{kMaxSelectionBytes};
    std::atomic<bool> hasDevice{false};

private:
    struct Reader
    {
        std::thread thread;
        // Set under m_readersMutex as the thread's last act; read() then joins and removes the
        // entry.
        std::atomic<bool> done{false};
    };
    struct Job
    {
        // Whoever holds the job owns the pipe's read end: readOne() closes it after the read, and
        // a waiting job that is replaced is closed at that point.
        int fd = -1;
        quint64 read = 0;
    };

    void run()
    {
        wl_display *display = wl_display_connect(nullptr);
        // Without a compositor the thread just ends: hasDevice stays false and no text ever comes
        // from this client.
        if (!display) {
            qDebug() << "no wayland compositor";
            return;
        }
        m_display = display;
        m_registry = wl_display_get_registry(display);
        static const wl_registry_listener registryListener = {&Client::global, &Client::globalRemove};
        wl_registry_add_listener(m_registry, &registryListener, this);
        // Returns once the server has answered, by which time the globals it announced at the
        // start have passed through global().
        wl_display_roundtrip(display);
        // The manager may come before the seat: the device is asked for once both are known.
        makeDevice();

        const int fd = wl_display_get_fd(display);
        for (;;) {
            // prepare_read refuses while events are still queued, so those are dispatched first.
            // Once it succeeds, each path must either read the events or cancel, as the branches
            // below do.
            while (wl_display_prepare_read(display) != 0)
                wl_display_dispatch_pending(display);
            // Requests made by the handlers sit in a buffer; without this the loop could sleep
            // waiting for an answer to something never sent.
            wl_display_flush(display);
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            // After an interrupted poll both revents are still 0, so the loop cancels the prepared
            // read below and starts again.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                wl_display_cancel_read(display);
                break;
            }
            if (fds[1].revents & POLLIN) {
                wl_display_cancel_read(display);
                break;
            }
            if (fds[0].revents & POLLIN) {
                if (wl_display_read_events(display) < 0)
                    break;
            } else {
                wl_display_cancel_read(display);
            }
            // A hang-up is looked at after the dispatch, so the last events the server sent are
            // still handled.
            if (wl_display_dispatch_pending(display) < 0 || (fds[0].revents & (POLLERR | POLLHUP)))
                break;
        }

        // Objects made from the connection are destroyed before it is closed. If both selections
        // share an offer, the first call merely clears its pointer and the second destroys it.
        dropOffer(m_primary);
        dropOffer(m_regular);
        if (m_device)
            zwlr_data_control_device_v1_destroy(m_device);
        if (m_manager)
            zwlr_data_control_manager_v1_destroy(m_manager);
        if (m_seat)
            wl_seat_destroy(m_seat);
        wl_registry_destroy(m_registry);
        wl_display_disconnect(display);
    }

    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        auto *self = static_cast<Client *>(data);
        // The first seat is taken and later ones are ignored.
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat) {
            self->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self->m_manager) {
            // Version 2 brings the primary selection.
            self->m_managerVersion = std::min<uint32_t>(version, 2);
            self->m_manager = static_cast<zwlr_data_control_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, self->m_managerVersion));
        } else {
            return;
        }
        // During the first round trip m_initialised is still false and run() makes the device
        // afterwards. A seat or manager announced later completes the pair here.
        if (self->m_display && self->m_initialised)
            self->makeDevice();
    }

    static void globalRemove(void *, wl_registry *, uint32_t) {}

    void makeDevice()
    {
        m_initialised = true;
        // May be called repeatedly: it does nothing until both parts are known, and nothing once a
        // device exists.
        if (m_device || !m_seat || !m_manager)
            return;
        if (m_managerVersion < 2)
            qWarning() << "data control without the primary selection";
        m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
        // The handlers stand in the order of the protocol's events, since the library calls them
        // by position.
        static const zwlr_data_control_device_v1_listener deviceListener = {
            &Client::dataOffer, &Client::selection, &Client::finished, &Client::primarySelection};
        zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
        hasDevice = true;
    }

    static void dataOffer(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *proxy)
    {
        auto *offer = new Offer;
        offer->proxy = proxy;
        static const zwlr_data_control_offer_v1_listener offerListener = {&Client::offerMimeType};
        // The listener has to be set at once: the offer's MIME types follow as events of their
        // own, before the selection event that names it.
        zwlr_data_control_offer_v1_add_listener(proxy, &offerListener, offer);
    }

    static void offerMimeType(void *data, zwlr_data_control_offer_v1 *, const char *mimeType)
    {
        static_cast<Offer *>(data)->mimeTypes << QString::fromUtf8(mimeType);
    }

    static Offer *offerOf(zwlr_data_control_offer_v1 *proxy)
    {
        // A null proxy is how the protocol reports an empty selection.
        return proxy ? static_cast<Offer *>(zwlr_data_control_offer_v1_get_user_data(proxy)) : nullptr;
    }

    // The argument is a reference to m_primary or m_regular, and the condition compares it with
    // the other one. If both hold A, it is only cleared here; if the other is null or another
    // offer, A is destroyed.
    void dropOffer(Offer *&offer)
    {
        if (!offer)
            return;
        // An offer standing for both selections goes when neither holds it.
        if (offer != (offer == m_primary ? m_regular : m_primary)) {
            zwlr_data_control_offer_v1_destroy(offer->proxy);
            delete offer;
        }
        offer = nullptr;
    }

    static void selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *proxy)
    {
        auto *self = static_cast<Client *>(data);
        Offer *offer = offerOf(proxy);
        // The regular selection is never read; it is tracked so that its offers are released. An
        // offer that is named again must not be dropped, as it is stored again below.
        if (offer != self->m_regular)
            self->dropOffer(self->m_regular);
        self->m_regular = offer;
    }

    static void finished(void *data, zwlr_data_control_device_v1 *device)
    {
        auto *self = static_cast<Client *>(data);
        zwlr_data_control_device_v1_destroy(device);
        // Cleared so that the teardown in run() does not destroy the device a second time.
        self->m_device = nullptr;
        self->hasDevice = false;
    }

    static void primarySelection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *proxy)
    {
        auto *self = static_cast<Client *>(data);
        Offer *offer = offerOf(proxy);
        if (offer != self->m_primary)
            self->dropOffer(self->m_primary);
        self->m_primary = offer;
        // A cleared selection starts no read, so the previous text stays available.
        if (!offer) {
            qWarning() << "offer is nullptr";
            return;
        }
        qDebug() << "m_copyControlOffer: " << static_cast<void *>(offer->proxy);
        qDebug() << "offeredMimeTypes" << offer->mimeTypes;
        self->read(offer);
    }

    void read(Offer *offer)
    {
        // Taken before the pipe is made: even if that fails, the old text is gone and earlier
        // reads can no longer set it.
        const quint64 number = beginRead();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            qWarning() << "pipe open failed";
            return;
        }
        // The library duplicates the descriptor for sending, so our write end can be closed right
        // away. It must be: the reader sees the end only when no write end is left open.
        zwlr_data_control_offer_v1_receive(offer->proxy, "text/plain", fds[1]);
        ::close(fds[1]);
        // Sent now, so that the reader's time limit does not run while the request is still in our
        // buffer.
        wl_display_flush(m_display);

        std::lock_guard<std::mutex> lock(m_readersMutex);
        for (auto it = m_readers.begin(); it != m_readers.end();) {
            if (it->done) {
                // Joining under the lock cannot deadlock: done was set under this same lock, so
                // that thread has already released it and is returning.
                it->thread.join();
                it = m_readers.erase(it);
            } else {
                ++it;
            }
        }
        qDebug() << "Max thread: " << kMaxReaders << "active thread: " << m_readers.size();
        if (int(m_readers.size()) >= kMaxReaders) {
            // As a pool's queue, but only the newest waiting read matters:
            // an older one would be dropped when it ends anyway.
            if (m_waiting.fd >= 0)
                ::close(m_waiting.fd);
            // With 16 reads running, a 17th offer waits here; an 18th closes its pipe and takes
            // its place.
            m_waiting = Job{fds[0], number};
            qDebug() << "selection read waits for a free reader";
            return;
        }
        // A list, because the thread keeps a reference to its entry, which must not move when
        // others are added or erased.
        m_readers.emplace_back();
        Reader &reader = m_readers.back();
        // Started with the lock held, so a read that ends at once cannot mark the entry done
        // before the thread has been stored in it.
        reader.thread = std::thread([this, job = Job{fds[0], number}, &reader]() mutable {
            for (;;) {
                readOne(job);
                // A free reader takes the waiting read, if any.
                std::lock_guard<std::mutex> lock(m_readersMutex);
                // Checking for a waiting job and marking the reader done happen under one lock.
                // Otherwise read() could park a job just after the check, with no reader left to
                // take it.
                if (m_waiting.fd < 0) {
                    reader.done = true;
                    return;
                }
                job = m_waiting;
                m_waiting = Job();
            }
        });
    }

    void readOne(const Job &job)
    {
        // Both limits are copied once, so the log messages name the values this read really used.
        const int timeout = timeoutMs;
        const int cap = maxBytes;
        const PipeRead result = readPipe(job.fd, timeout, cap, m_wake);
        ::close(job.fd);
        switch (result.outcome) {
        case PipeRead::Finished:
        case PipeRead::TooLarge: {
            if (result.outcome == PipeRead::TooLarge)
                qWarning() << "selection cut at" << cap << "bytes";
            const QString text = selectionText(result.data, result.outcome == PipeRead::TooLarge);
            // The log gives the length alone, not the selected text.
            if (setReadText(job.read, text))
                qWarning() << "Pasted: " << text.size();
            else
                qDebug() << "older selection read dropped";
            break;
        }
        case PipeRead::TimedOut:
            qWarning() << "selection owner sent no end within" << timeout << "ms";
            break;
        // Happens when the client is being destroyed; there is nothing to report.
        case PipeRead::Cancelled:
            break;
        case PipeRead::Failed:
            qWarning() << "selection read failed";
            break;
        }
    }

    std::thread m_thread;
    int m_wake = -1;
    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    zwlr_data_control_manager_v1 *m_manager = nullptr;
    uint32_t m_managerVersion = 0;
    zwlr_data_control_device_v1 *m_device = nullptr;
    bool m_initialised = false;
    Offer *m_primary = nullptr;
    Offer *m_regular = nullptr;

    // At most this many reads at once, the limit of a pool of 16 threads.
    static const int kMaxReaders = 16;
    std::mutex m_readersMutex;
    std::list<Reader> m_readers;
    Job m_waiting; // fd -1: none
};

WaylandCopySelection::WaylandCopySelection(QObject *parent)
    : QObject(parent)
    , m_client(new Client)
{
}

WaylandCopySelection::~WaylandCopySelection() = default;

QString WaylandCopySelection::lastSelectedText()
{
    std::lock_guard<std::mutex> lock(s_textMutex);
    return s_lastText;
}

void WaylandCopySelection::setReadLimits(int timeoutMs, int maxBytes)
{
    // Takes effect for reads that start afterwards; those already running keep their limits.
    m_client->timeoutMs = timeoutMs;
    m_client->maxBytes = maxBytes;
}

bool WaylandCopySelection::hasDataDevice() const
{
    // Still false just after construction, until the connection thread has found a seat and a
    // manager.
    return m_client->hasDevice;
}
