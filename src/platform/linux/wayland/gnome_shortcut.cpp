// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/gnome_shortcut.hpp"

#include "platform/linux/wayland/portal_shortcuts.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quillet::linux_backend {

namespace {

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kListKey = "custom-keybindings";
constexpr const char* kEntryPath = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quillet/";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, ObjectUnref>;

bool schema_installed(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (!schema) return false;
  g_settings_schema_unref(schema);
  return true;
}

Settings list_settings() { return Settings(g_settings_new(kListSchema)); }
Settings entry_settings() { return Settings(g_settings_new_with_path(kEntrySchema, kEntryPath)); }

std::vector<std::string> entry_paths(GSettings* list) {
  gchar** paths = g_settings_get_strv(list, kListKey);
  std::vector<std::string> result;
  for (gchar** path = paths; path && *path; ++path) result.emplace_back(*path);
  g_strfreev(paths);
  return result;
}

Status write_paths(GSettings* list, const std::vector<std::string>& paths) {
  std::vector<const gchar*> raw;
  for (const auto& path : paths) raw.push_back(path.c_str());
  raw.push_back(nullptr);
  if (!g_settings_set_strv(list, kListKey, raw.data())) {
    return Status::failure("GNOME's keyboard-shortcut settings refused the change");
  }
  g_settings_sync();
  return Done{};
}

}  // namespace

std::optional<std::string> gnome_binding(const Accelerator& accelerator) {
  const auto key = keysym_of(accelerator.key);
  if (!key) return std::nullopt;
  std::string binding;
  if (accelerator.modifiers & Accelerator::kControl) binding += "<Control>";
  if (accelerator.modifiers & Accelerator::kShift) binding += "<Shift>";
  if (accelerator.modifiers & Accelerator::kAlt) binding += "<Alt>";
  if (accelerator.modifiers & Accelerator::kSuper) binding += "<Super>";
  return binding + *key;
}

std::optional<std::string> accelerator_of_gnome_binding(const std::string& binding) {
  // GNOME's <Primary> is Control; GTK reads it from the display, which may not be open.
  std::string spelled = binding;
  for (auto at = spelled.find("<Primary>"); at != std::string::npos; at = spelled.find("<Primary>")) {
    spelled.replace(at, 9, "<Control>");
  }
  guint keyval = 0;
  GdkModifierType mask{};
  gtk_accelerator_parse(spelled.c_str(), &keyval, &mask);
  const char* name = keyval ? gdk_keyval_name(gdk_keyval_to_lower(keyval)) : nullptr;
  const auto code = name ? code_of_keysym(name) : std::nullopt;
  if (!code) return std::nullopt;
  unsigned modifiers = 0;
  if (mask & GDK_CONTROL_MASK) modifiers |= Accelerator::kControl;
  if (mask & GDK_SHIFT_MASK) modifiers |= Accelerator::kShift;
  if (mask & GDK_MOD1_MASK) modifiers |= Accelerator::kAlt;
  if (mask & (GDK_SUPER_MASK | GDK_MOD4_MASK)) modifiers |= Accelerator::kSuper;
  return accelerator_text(modifiers, *code);
}

std::optional<GnomeShortcut> GnomeShortcut::find(std::string command) {
  if (!schema_installed(kListSchema) || !schema_installed(kEntrySchema)) return std::nullopt;
  return GnomeShortcut(std::move(command));
}

bool GnomeShortcut::added() const {
  const auto paths = entry_paths(list_settings().get());
  return std::find(paths.begin(), paths.end(), kEntryPath) != paths.end();
}

std::string GnomeShortcut::binding() const {
  if (!added()) return {};
  gchar* binding = g_settings_get_string(entry_settings().get(), "binding");
  std::string result = binding;
  g_free(binding);
  return result;
}

Status GnomeShortcut::add(const std::string& accelerator) {
  const auto parsed = parse_accelerator(accelerator);
  if (!parsed.ok()) return Status::failure(parsed.error());
  const auto binding = gnome_binding(parsed.value());
  if (!binding) {
    return Status::failure("cannot use " + debug_quoted(accelerator) +
                           " as a GNOME shortcut: GNOME's keyboard settings have no name for that key");
  }
  // The entry is complete before GNOME sees it in the list.
  const auto entry = entry_settings();
  g_settings_set_string(entry.get(), "name", "Quillet");
  g_settings_set_string(entry.get(), "command", command_.c_str());
  g_settings_set_string(entry.get(), "binding", binding->c_str());
  const auto list = list_settings();
  auto paths = entry_paths(list.get());
  if (std::find(paths.begin(), paths.end(), kEntryPath) != paths.end()) {
    g_settings_sync();
    return Done{};
  }
  paths.emplace_back(kEntryPath);
  return write_paths(list.get(), paths);
}

class GnomeShortcut::BindingWatch {
 public:
  explicit BindingWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    handler_ = g_signal_connect(settings_.get(), "changed::binding", G_CALLBACK(on_changed), this);
    // GSettings reports changes only of keys read since the handler was connected.
    g_free(g_settings_get_string(settings_.get(), "binding"));
  }
  BindingWatch(const BindingWatch&) = delete;
  BindingWatch& operator=(const BindingWatch&) = delete;
  ~BindingWatch() { g_signal_handler_disconnect(settings_.get(), handler_); }

 private:
  static void on_changed(GSettings*, const gchar*, gpointer self) { static_cast<BindingWatch*>(self)->changed_(); }

  Settings settings_ = entry_settings();
  std::function<void()> changed_;
  gulong handler_ = 0;
};

std::shared_ptr<GnomeShortcut::BindingWatch> GnomeShortcut::watch_binding(std::function<void()> changed) const {
  return std::make_shared<BindingWatch>(std::move(changed));
}

Status GnomeShortcut::remove() {
  const auto list = list_settings();
  auto paths = entry_paths(list.get());
  std::erase(paths, std::string(kEntryPath));
  if (auto written = write_paths(list.get(), paths); !written.ok()) return written;
  const auto entry = entry_settings();
  for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry.get(), key);
  g_settings_sync();
  return Done{};
}

}  // namespace quillet::linux_backend
