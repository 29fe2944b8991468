/* A GTK 4 window with one multi-line text view, for the desktop backend's tests.
 * gtk4-text-host TITLE OUTPUT: writes the view's text to OUTPUT on every change. */
#include "HostOutput.h"

#include <gtk/gtk.h>
#include <stdio.h>

static const char* title;

static void activate(GtkApplication* app, gpointer data) {
    (void)data;
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 160);
    GtkWidget* view = gtk_text_view_new();
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "changed", G_CALLBACK(bufferChanged), NULL);
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(view);
    save("");
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    title = argv[1];
    output = argv[2];
    /* No application id: two hosts of one test run side by side instead of handing over to the first. */
    GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
    char* none[] = {argv[0], NULL};
    const int status = g_application_run(G_APPLICATION(app), 1, none);
    g_object_unref(app);
    return status;
}
