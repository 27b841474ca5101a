/* A GTK application with one editable field, an accessibility target on the
 * X display. The same commands and reports as the Qt field (qtfield.cpp). */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GtkWidget *window;
static GtkWidget *entry;

static void print_state(void)
{
    const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
    printf("state %d ", gtk_editable_get_position(GTK_EDITABLE(entry)));
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p)
        printf("%02x", *p);
    printf("\n");
    fflush(stdout);
}

static void on_changed(void) { print_state(); }

static void on_position(GObject *object, GParamSpec *property, gpointer data)
{
    (void)object; (void)property; (void)data;
    print_state();
}

/* "focus" goes by the server's focus as well as GTK's: GTK handles the loss
 * of the focus a while after the server moved it, and a focus taken back
 * before that is no change to GTK, so it would tell the accessibility bus
 * nothing. So the focus is asked for once GTK has seen it go, and "focus-in"
 * comes once the server and GTK agree that the field holds it. */
static guint settle_source;
static gboolean asked;

static gboolean settle_focus(gpointer data)
{
    (void)data;
    GdkWindow *gdk_window = gtk_widget_get_window(window);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(GDK_WINDOW_XDISPLAY(gdk_window), &focus, &revert);
    const gboolean server = focus == GDK_WINDOW_XID(gdk_window);
    const gboolean active = gtk_window_is_active(GTK_WINDOW(window));
    if (server && active)
        gtk_widget_grab_focus(entry);
    if (server && active && gtk_widget_has_focus(entry)) {
        printf("focus-in\n");
        fflush(stdout);
        settle_source = 0;
        return G_SOURCE_REMOVE;
    }
    if (!server && !active && !asked) {
        asked = TRUE;
        /* Without a window manager the focus is asked for directly, at the
         * current time, so that a later request of another client wins. */
        XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), RevertToParent, CurrentTime);
        gtk_window_present(GTK_WINDOW(window));
        gtk_widget_grab_focus(entry);
    }
    return G_SOURCE_CONTINUE;
}

static void run_command(char *line)
{
    char *rest = strchr(line, ' ');
    if (rest)
        *rest++ = '\0';
    else
        rest = line + strlen(line);
    if (strcmp(line, "focus") == 0) {
        asked = FALSE;
        if (!settle_source && settle_focus(NULL) == G_SOURCE_CONTINUE)
            settle_source = g_timeout_add(10, settle_focus, NULL);
    } else if (strcmp(line, "set") == 0) {
        gtk_entry_set_text(GTK_ENTRY(entry), rest);
    } else if (strcmp(line, "caret") == 0) {
        gtk_editable_set_position(GTK_EDITABLE(entry), atoi(rest));
    } else if (strcmp(line, "select") == 0) {
        int start = 0, stop = 0;
        sscanf(rest, "%d %d", &start, &stop);
        gtk_editable_select_region(GTK_EDITABLE(entry), start, stop);
    } else if (strcmp(line, "primary") == 0) {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), rest, -1);
    } else if (strcmp(line, "state") == 0) {
        print_state();
    } else if (strcmp(line, "quit") == 0) {
        gtk_main_quit();
    }
}

static gboolean on_input(GIOChannel *channel, GIOCondition condition, gpointer data)
{
    (void)condition; (void)data;
    gchar *line = NULL;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, NULL, NULL);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return FALSE;
    }
    if (line) {
        g_strchomp(line);
        run_command(line);
        g_free(line);
    }
    return TRUE;
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "gtk target");
    entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 80);
    g_signal_connect(entry, "changed", G_CALLBACK(on_changed), NULL);
    g_signal_connect(entry, "notify::cursor-position", G_CALLBACK(on_position), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GIOChannel *input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input, NULL);

    gtk_widget_show_all(window);
    printf("ready\n");
    fflush(stdout);
    gtk_main();
    return 0;
}
