// A small GTK 4 program for the desktop tests: a window with a label, an
// entry and a text view. "--focus=entry|view" picks the field that has the
// focus at start.

#include <gtk/gtk.h>
#include <cstring>

namespace {
const char* focus = "entry";

void activate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Quen GTK 4 Fields");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 320);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget* entry = gtk_entry_new();
  GtkWidget* view = gtk_text_view_new();
  gtk_widget_set_vexpand(view, TRUE);
  gtk_box_append(GTK_BOX(box), gtk_label_new("Subject:"));
  gtk_box_append(GTK_BOX(box), entry);
  gtk_box_append(GTK_BOX(box), view);
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(std::strcmp(focus, "view") == 0 ? view : entry);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--focus=", 8) == 0) focus = argv[i] + 8;
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  return status;
}
