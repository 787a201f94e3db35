// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/web/primary_claims.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

namespace quillet::linux_backend {

namespace {

// Until one of this program's windows has the keyboard, nothing in it was selected by the
// user: the hidden panel's page must not take the selection from another application.
bool refusing = true;

}  // namespace

void refuse_primary_claims(bool refuse) { refusing = refuse; }

}  // namespace quillet::linux_backend

// Every clipboard owner in this process, WebKit's included, goes through this GTK call; this
// definition stands in for GTK's and hands everything but a refused claim on to it.
extern "C" gboolean gtk_clipboard_set_with_data(GtkClipboard* clipboard, const GtkTargetEntry* targets,
                                                guint n_targets, GtkClipboardGetFunc get_func,
                                                GtkClipboardClearFunc clear_func, gpointer user_data) {
  using SetWithData = gboolean (*)(GtkClipboard*, const GtkTargetEntry*, guint, GtkClipboardGetFunc,
                                   GtkClipboardClearFunc, gpointer);
  static const auto gtk_own = reinterpret_cast<SetWithData>(dlsym(RTLD_NEXT, "gtk_clipboard_set_with_data"));
  if (!gtk_own) return FALSE;
  if (quillet::linux_backend::refusing &&
      clipboard == gtk_clipboard_get_for_display(gtk_clipboard_get_display(clipboard), GDK_SELECTION_PRIMARY)) {
    return FALSE;
  }
  return gtk_own(clipboard, targets, n_targets, get_func, clear_func, user_data);
}
