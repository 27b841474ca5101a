/*
 * Searches the accessibility tree of a running application, picked by name from the desktop's
 * children, for a button or a piece of text, and presses a button through its action interface.
 * Every public call looks the application up afresh and releases its objects before returning, so
 * a test can poll while the window changes. The internal finders hand back a reference that their
 * caller must release.
 */
#include "a11ypress.h"

#include <atspi/atspi.h>

namespace {

std::string nameOf(AtspiAccessible *object)
{
    // Null on failure, which reads as an empty name; the text is copied before the GLib buffer is
    // freed.
    gchar *name = atspi_accessible_get_name(object, nullptr);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

bool showing(AtspiAccessible *object)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    const bool shown = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states)
        g_object_unref(states);
    return shown;
}

// The first showing push button of that name under object (a new reference), or null.
AtspiAccessible *findButton(AtspiAccessible *object, const std::string &button, int depth)
{
    // Bounds the recursion: the application is depth 0, so objects down to depth 30 are examined.
    if (depth > 30)
        return nullptr;
    // The role is asked first, so name and state are queried for push buttons only. The name must
    // match exactly, unlike the substring search in holdsText.
    if (atspi_accessible_get_role(object, nullptr) == ATSPI_ROLE_PUSH_BUTTON && nameOf(object) == button
        && showing(object))
        return static_cast<AtspiAccessible *>(g_object_ref(object));
    const int children = atspi_accessible_get_child_count(object, nullptr);
    for (int i = 0; i < children; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (!child)
            continue;
        AtspiAccessible *found = findButton(child, button, depth + 1);
        // Dropping the child is fine even when it is the match, because findButton took a
        // reference of its own.
        g_object_unref(child);
        if (found)
            return found;
    }
    return nullptr;
}

bool holdsText(AtspiAccessible *object, const std::string &text, int depth)
{
    if (depth > 30)
        return false;
    // An object that isn't showing has its own text skipped, but its children are still searched.
    if (showing(object)) {
        if (nameOf(object).find(text) != std::string::npos)
            return true;
        AtspiText *content = atspi_accessible_get_text_iface(object);
        if (content) {
            const int characters = atspi_text_get_character_count(content, nullptr);
            gchar *all = atspi_text_get_text(content, 0, characters, nullptr);
            const bool found = all && std::string(all).find(text) != std::string::npos;
            g_free(all);
            g_object_unref(content);
            if (found)
                return true;
        }
    }
    const int children = atspi_accessible_get_child_count(object, nullptr);
    for (int i = 0; i < children; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (!child)
            continue;
        const bool found = holdsText(child, text, depth + 1);
        g_object_unref(child);
        if (found)
            return true;
    }
    return false;
}

AtspiAccessible *application(const std::string &name)
{
    // Runs once per process; a positive result means AT-SPI was already initialised, so only
    // negative values count as failure.
    static const bool initialised = atspi_init() >= 0;
    if (!initialised)
        return nullptr;
    AtspiAccessible *desktop = atspi_get_desktop(0);
    AtspiAccessible *found = nullptr;
    const int applications = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < applications && !found; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        // The first match keeps its reference for the caller and ends the loop; the others are
        // released.
        if (nameOf(app) == name)
            found = app;
        else
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

AtspiAccessible *button(const std::string &name, const std::string &buttonName)
{
    AtspiAccessible *app = application(name);
    if (!app)
        return nullptr;
    AtspiAccessible *found = findButton(app, buttonName, 0);
    g_object_unref(app);
    return found;
}

} // namespace

namespace A11yPress {

bool showsButton(const std::string &application, const std::string &name)
{
    AtspiAccessible *found = button(application, name);
    if (found)
        g_object_unref(found);
    return found != nullptr;
}

bool showsText(const std::string &name, const std::string &text)
{
    AtspiAccessible *app = application(name);
    if (!app)
        return false;
    const bool found = holdsText(app, text, 0);
    g_object_unref(app);
    return found;
}

bool press(const std::string &application, const std::string &name)
{
    AtspiAccessible *found = button(application, name);
    if (!found)
        return false;
    AtspiAction *action = atspi_accessible_get_action_iface(found);
    // False also when the button has no action interface or the action fails.
    const bool pressed = action && atspi_action_do_action(action, 0, nullptr);
    if (action)
        g_object_unref(action);
    g_object_unref(found);
    return pressed;
}

} // namespace A11yPress
