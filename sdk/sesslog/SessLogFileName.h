#ifndef NAXO_SESSLOGFILENAME_H
#define NAXO_SESSLOGFILENAME_H

#include <string>
#include <vector>

// Names of the session-log files: "sessinfo_" + local time to the second
// [+ "_" + counter] + suffix. Files made within one second get a counter, so
// none reopens another; the time and counter order them.
namespace SessLogFileName {

// A path in dir not in use on disk nor among taken.
std::string makeUnique(const std::string& dir, const std::string& suffix, const std::vector<std::string>& taken);

struct Order {
    std::string time; // "%04d-%02d-%02d-%02d-%02d-%02d", empty when the name has none
    long counter = 0;
    bool newerThan(const Order& other) const;
};
Order orderOf(const std::string& path, const std::string& suffix);

// Inserts e (with an order member) before the first entry older than it;
// entries of equal order keep their insertion order.
template <typename Entry>
void insertNewestFirst(std::vector<Entry>& entries, const Entry& e)
{
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (e.order.newerThan(it->order)) {
            entries.insert(it, e);
            return;
        }
    }
    entries.push_back(e);
}

// The regular files of dir whose names match pattern; a listing error is
// logged under tag and leaves the list short.
std::vector<std::string> list(const std::string& dir, const std::string& pattern, const char* tag);

} // namespace SessLogFileName

#endif
