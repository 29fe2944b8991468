/* What the GTK hosts share: the field's text written whole to the output file on every change, so a
 * test never reads half of it. */
#pragma once

#include <gtk/gtk.h>
#include <stdio.h>

static const char* output;

static void save(const char* text) {
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.tmp", output);
    FILE* file = fopen(temporary, "w");
    if (!file) return;
    fputs(text, file);
    fclose(file);
    rename(temporary, output);
}

static void bufferChanged(GtkTextBuffer* buffer, gpointer data) {
    (void)data;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    save(text);
    g_free(text);
}
