// A selection owner on the compositor's data control: it sets the primary
// selection and answers the readers' requests. Commands on standard input,
// one a line: "set HEX" (a new primary selection of these bytes, offered as
// "text/plain"), "hold" (the next request is held open, unanswered),
// "hold-all" (every request is, until "release"),
// "release" (every held request gets its selection's bytes and is closed),
// "quit". It prints "ready" once bound, "set" once the compositor has the new
// selection, and "sent" or "held" for every request.
#include "data-control-client-protocol.h"

#include <wayland-client.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
wl_seat *g_seat = nullptr;
zwlr_data_control_manager_v1 *g_manager = nullptr;
// Armed for one request only: the next send clears it, while g_holdAll lasts until "release".
// After "hold", two requests in a row give "held" and then "sent".
bool g_hold = false;
bool g_holdAll = false;

// Made on the heap by "set" and passed to the listener as its data pointer, so it has to live
// until the compositor cancels the source; cancelled then frees it.
struct Source
{
    zwlr_data_control_source_v1 *proxy;
    std::string bytes;
};
// Holds a copy of the bytes, not a pointer to the Source, because a later "set" can get that
// Source cancelled and deleted while the request is still open. The descriptor stays open until
// "release" passes it to writeAll.
struct Held
{
    int fd;
    std::string bytes;
};
std::vector<Held> g_held;

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Takes over the descriptor and closes it on every path, since the close is what tells the reader
// that the data has ended. A write may accept only part of the bytes, hence the loop; an error,
// such as EPIPE from a reader that left, abandons the rest. Empty bytes lead straight to the
// close.
void writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
}

// The MIME type is ignored because "text/plain" is the only one offered.
void send(void *data, zwlr_data_control_source_v1 *, const char *, int32_t fd)
{
    auto *source = static_cast<Source *>(data);
    if (g_hold || g_holdAll) {
        g_hold = false;
        g_held.push_back({fd, source->bytes});
        say("held");
    } else {
        writeAll(fd, source->bytes);
        say("sent");
    }
}

// Comes when another selection has replaced this source. No request can arrive for it after the
// proxy is destroyed, so its data can go too.
void cancelled(void *data, zwlr_data_control_source_v1 *proxy)
{
    zwlr_data_control_source_v1_destroy(proxy);
    delete static_cast<Source *>(data);
}

// Keeps the first seat if there are several. The manager is taken only from version 2 on, the
// version that brought the primary selection to this protocol.
void global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g_seat)
        g_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && version >= 2)
        g_manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 2));
}

void globalRemove(void *, wl_registry *, uint32_t) {}

// The device's events are not needed, but a device without listener aborts.
void dataOffer(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
{
    // Each offer is a new client-side object, so it is destroyed at once instead of piling up
    // unread.
    zwlr_data_control_offer_v1_destroy(offer);
}
void selection(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *) {}
void finished(void *, zwlr_data_control_device_v1 *) {}

// Turns pairs of digits into bytes: "4869" gives "Hi". An odd last digit is dropped, and std::stoi
// throws on a pair that does not start with a hex digit.
std::string fromHex(const std::string &hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
} // namespace

int main()
{
    // A reader that gave up has closed its end.
    std::signal(SIGPIPE, SIG_IGN);
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wlselection-peer: no compositor\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    static const wl_registry_listener registryListener = {global, globalRemove};
    wl_registry_add_listener(registry, &registryListener, nullptr);
    // Waits until the registry has announced its globals, so that global has run before the check
    // below.
    wl_display_roundtrip(display);
    if (!g_seat || !g_manager) {
        std::fprintf(stderr, "wlselection-peer: no seat or data control\n");
        return 1;
    }
    zwlr_data_control_device_v1 *device = zwlr_data_control_manager_v1_get_data_device(g_manager, g_seat);
    // The last entry handles the primary selection event, which has the same signature as the
    // selection event.
    static const zwlr_data_control_device_v1_listener deviceListener = {dataOffer, selection, finished, selection};
    zwlr_data_control_device_v1_add_listener(device, &deviceListener, nullptr);
    wl_display_roundtrip(display);
    say("ready");

    std::string input;
    for (;;) {
        // Preparing a read fails while events are still queued, so these are dispatched first.
        // Once it succeeds, it must be paired with either a read or a cancel, as done after the
        // poll.
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        // Requests still in the buffer must leave before the poll, which has no time-out and might
        // otherwise wait for answers to requests never sent.
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(fds, 2, -1);
        if (fds[0].revents & POLLIN)
            wl_display_read_events(display);
        else
            wl_display_cancel_read(display);
        // Runs send and cancelled for the events just read, before any command that arrived in the
        // same wake-up.
        wl_display_dispatch_pending(display);
        // A closed standard input may report only POLLHUP; read then returns 0 and the loop ends.
        if (!(fds[1].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            break;
        // A read can end in the middle of a line, so the remainder stays here until its newline
        // arrives.
        input.append(buffer, size_t(n));
        size_t end;
        while ((end = input.find('\n')) != std::string::npos) {
            const std::string line = input.substr(0, end);
            input.erase(0, end + 1);
            // "set" without bytes is valid and offers an empty selection.
            if (line.rfind("set ", 0) == 0 || line == "set") {
                auto *source = new Source{zwlr_data_control_manager_v1_create_data_source(g_manager),
                                          fromHex(line.size() > 4 ? line.substr(4) : std::string())};
                static const zwlr_data_control_source_v1_listener sourceListener = {send, cancelled};
                zwlr_data_control_source_v1_add_listener(source->proxy, &sourceListener, source);
                zwlr_data_control_source_v1_offer(source->proxy, "text/plain");
                zwlr_data_control_device_v1_set_primary_selection(device, source->proxy);
                // Returns once the compositor has processed the requests above, which is what
                // "set" reports. Events are dispatched meanwhile, so the previous source may be
                // cancelled in here.
                wl_display_roundtrip(display);
                say("set");
            } else if (line == "hold") {
                g_hold = true;
            } else if (line == "hold-all") {
                g_holdAll = true;
            } else if (line == "release") {
                g_holdAll = false;
                // Answers in order of arrival and prints nothing for it. The list must be emptied
                // afterwards, as its descriptors are now closed.
                for (const Held &held : g_held)
                    writeAll(held.fd, held.bytes);
                g_held.clear();
            } else if (line == "quit") {
                return 0;
            }
        }
    }
    return 0;
}
