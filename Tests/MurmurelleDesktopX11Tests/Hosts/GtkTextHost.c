/* A GTK 3 window with one text field, for the desktop backend's tests.
 * gtk-text-host TITLE entry|password|area|copy OUTPUT: writes the field's text to OUTPUT on every change;
 * "copy" also puts a text of its own on the clipboard. */
#include "HostOutput.h"

#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static void entryChanged(GtkEditable* editable, gpointer data) {
    (void)data;
    save(gtk_entry_get_text(GTK_ENTRY(editable)));
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    gtk_init(&argc, &argv);
    output = argv[3];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 160);
    GtkWidget* field;
    if (strcmp(argv[2], "area") == 0) {
        field = gtk_text_view_new();
        g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)), "changed", G_CALLBACK(bufferChanged), NULL);
    } else {
        field = gtk_entry_new();
        gtk_entry_set_placeholder_text(GTK_ENTRY(field), "Votre message");
        if (strcmp(argv[2], "password") == 0) gtk_entry_set_visibility(GTK_ENTRY(field), FALSE);
        g_signal_connect(field, "changed", G_CALLBACK(entryChanged), NULL);
    }
    gtk_container_add(GTK_CONTAINER(window), field);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(field);
    save("");
    if (strcmp(argv[2], "copy") == 0)
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "Texte copié ✓", -1);
    gtk_main();
    return 0;
}
