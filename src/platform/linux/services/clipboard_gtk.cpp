// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/services/clipboard_gtk.hpp"

#include "platform/linux/app/capture_ui_call.hpp"

#include <xcb/xcb.h>

#include <cstdlib>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

namespace quillet::linux_backend {

namespace {

// How long the clipboard's owner gets to answer one request, and all of them together.
constexpr std::chrono::milliseconds kAnswerBound{250};
// A busy owner takes its time; nothing can be put back without its answer.
constexpr std::chrono::milliseconds kSaveBound{1000};

// Targets that describe or act on the selection rather than hold its contents.
bool is_meta_target(std::string_view name) {
  constexpr auto kMeta = std::to_array<std::string_view>(
      {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY"});
  for (const auto meta : kMeta) {
    if (name == meta) return true;
  }
  return false;
}

std::string atom_name(GdkAtom atom) {
  gchar* name = gdk_atom_name(atom);
  std::string result = name ? name : "";
  g_free(name);
  return result;
}

// The saved formats this program serves while it owns the clipboard.
void serve_saved(GtkClipboard*, GtkSelectionData* selection, guint index, gpointer data) {
  const auto& contents = *static_cast<platform::ClipboardContents*>(data);
  if (index >= contents.size()) return;
  const auto& format = contents[index];
  gtk_selection_data_set(selection, gdk_atom_intern(format.type.c_str(), FALSE), format.bits,
                         reinterpret_cast<const guchar*>(format.data.data()), static_cast<gint>(format.data.size()));
}

void forget_saved(GtkClipboard*, gpointer data) { delete static_cast<platform::ClipboardContents*>(data); }

bool offer_saved(GtkClipboard* clipboard, const platform::ClipboardContents& contents) {
  auto held = std::make_unique<platform::ClipboardContents>(contents);
  std::vector<GtkTargetEntry> targets;
  for (std::size_t i = 0; i < held->size(); ++i) {
    targets.push_back({const_cast<gchar*>((*held)[i].target.c_str()), 0, static_cast<guint>(i)});
  }
  if (!gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()), serve_saved,
                                   forget_saved, held.get())) {
    return false;
  }
  held.release();  // GTK hands it to forget_saved when another owner takes over
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return true;
}

void serve_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto& text = *static_cast<std::string*>(data);
  gtk_selection_data_set_text(selection, text.c_str(), static_cast<gint>(text.size()));
}

void forget_text(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

bool offer_text(GtkClipboard* clipboard, const std::string& text) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto held = std::make_unique<std::string>(text);
  const bool owned = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), serve_text,
                                                 forget_text, held.get());
  gtk_target_table_free(targets, count);
  if (!owned) return false;
  held.release();
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return true;
}

// Collects every format of the clipboard, one request per target, on the UI thread.
class SaveJob {
 public:
  using Done = std::function<void(std::optional<platform::ClipboardContents>)>;

  static void start(GtkClipboard* clipboard, Done done) {
    auto* job = new SaveJob(clipboard, std::move(done));  // deletes itself after the last answer
    gtk_clipboard_request_targets(clipboard, on_targets, job);
  }

 private:
  SaveJob(GtkClipboard* clipboard, Done done) : clipboard_(clipboard), done_(std::move(done)) {}

  static void on_targets(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
    auto* job = static_cast<SaveJob*>(data);
    for (gint i = 0; atoms && i < count; ++i) {
      if (!is_meta_target(atom_name(atoms[i]))) job->targets_.push_back(atoms[i]);
    }
    job->request_next();
  }

  static void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
    auto* job = static_cast<SaveJob*>(data);
    if (gtk_selection_data_get_length(selection) >= 0) {
      gint length = 0;
      const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
      job->contents_.push_back({atom_name(gtk_selection_data_get_target(selection)),
                                atom_name(gtk_selection_data_get_data_type(selection)),
                                gtk_selection_data_get_format(selection),
                                std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))});
    }
    job->request_next();
  }

  // One request at a time: owners answer a queue of them more reliably than a burst.
  void request_next() {
    if (next_ < targets_.size()) {
      gtk_clipboard_request_contents(clipboard_, targets_[next_++], on_contents, this);
      return;
    }
    done_(std::move(contents_));
    delete this;
  }

  GtkClipboard* clipboard_;
  Done done_;
  std::vector<GdkAtom> targets_;
  std::size_t next_ = 0;
  platform::ClipboardContents contents_;
};

}  // namespace

GtkClipboardAccess::GtkClipboardAccess() : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {
  g_signal_connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), this);
}

GtkClipboardAccess::~GtkClipboardAccess() {
  g_signal_handlers_disconnect_by_data(clipboard_, this);
  if (owner_queries_) xcb_disconnect(owner_queries_);
}

void GtkClipboardAccess::on_owner_change(GtkClipboard*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkClipboardAccess*>(data);
  {
    std::lock_guard lock(self->mutex_);
    ++self->changes_;
  }
  self->changed_.notify_all();
}

std::uint64_t GtkClipboardAccess::change_count() {
  std::lock_guard lock(mutex_);
  return changes_;
}

std::uint64_t GtkClipboardAccess::wait_for_change(std::uint64_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, bound, [&] { return changes_ != count; });
  return changes_;
}

bool GtkClipboardAccess::connect_owner_queries() {
  std::call_once(owner_queries_once_, [this] {
    owner_queries_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(owner_queries_)) return;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(owner_queries_, xcb_intern_atom(owner_queries_, 0, 9, "CLIPBOARD"), nullptr);
    if (!atom) return;
    clipboard_atom_ = atom->atom;
    std::free(atom);
    // The server gives each client its ids under a base of its own; the mask's bits are the
    // ones that differ between the ids of one client.
    client_id_mask_ = xcb_get_setup(owner_queries_)->resource_id_mask;
  });
  return client_id_mask_ != 0;
}

bool GtkClipboardAccess::owned_by_client_of(platform::WindowId window) {
  if (!connect_owner_queries()) return false;
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
      owner_queries_, xcb_get_selection_owner(owner_queries_, clipboard_atom_), nullptr);
  if (!reply) return false;
  const std::uint64_t owner = reply->owner;
  std::free(reply);
  const std::uint64_t base_bits = ~std::uint64_t{client_id_mask_};
  return owner != 0 && (owner & base_bits) == (window & base_bits);
}

std::optional<std::string> GtkClipboardAccess::read_text() {
  auto text = ask_ui_thread<std::optional<std::string>>(
      [clipboard = clipboard_](std::function<void(std::optional<std::string>)> done) {
        gtk_clipboard_request_text(
            clipboard,
            [](GtkClipboard*, const gchar* text, gpointer data) {
              std::unique_ptr<std::function<void(std::optional<std::string>)>> answer(
                  static_cast<std::function<void(std::optional<std::string>)>*>(data));
              (*answer)(text ? std::optional<std::string>(text) : std::nullopt);
            },
            new std::function<void(std::optional<std::string>)>(std::move(done)));
      },
      kAnswerBound);
  return text ? *text : std::nullopt;
}

std::optional<platform::ClipboardContents> GtkClipboardAccess::save() {
  auto contents = ask_ui_thread<std::optional<platform::ClipboardContents>>(
      [clipboard = clipboard_](SaveJob::Done done) { SaveJob::start(clipboard, std::move(done)); }, kSaveBound);
  return contents ? *contents : std::nullopt;
}

bool GtkClipboardAccess::restore(const platform::ClipboardContents& contents, std::uint64_t expected_count) {
  const auto restored = ask_ui_thread<bool>(
      [this, contents, expected_count](std::function<void(bool)> done) {
        if (change_count() != expected_count) return done(false);
        if (contents.empty()) {
          done(gdk_selection_owner_set_for_display(gdk_display_get_default(), nullptr, GDK_SELECTION_CLIPBOARD,
                                                   GDK_CURRENT_TIME, TRUE));
          return;
        }
        done(offer_saved(clipboard_, contents));
      },
      kAnswerBound);
  return restored.value_or(false);
}

Status GtkClipboardAccess::write_text(const std::string& text) {
  const auto written = ask_ui_thread<bool>(
      [clipboard = clipboard_, text](std::function<void(bool)> done) { done(offer_text(clipboard, text)); },
      kAnswerBound);
  if (!written) return Status::failure("the clipboard did not answer in time");
  if (!*written) return Status::failure("the clipboard could not be claimed");
  return Done{};
}

}  // namespace quillet::linux_backend
