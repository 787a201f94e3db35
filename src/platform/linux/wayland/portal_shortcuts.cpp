// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/portal_shortcuts.hpp"

#include "platform/linux/wayland/kde_shortcut_registry.hpp"

#include <array>
#include <utility>
#include <cstdio>

namespace quillet::linux_backend {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kShortcutId = "show-panel";
constexpr const char* kShortcutDescription = "Show the Quillet panel";
constexpr const char* kSessionToken = "quillet_hotkey";
constexpr std::chrono::seconds kSessionBound{10};

struct KeyNameMapping {
  std::string_view code;
  std::string_view keysym;
};

// Keys whose keysym name is not simply derived from their physical code.
constexpr auto kKeysyms = std::to_array<KeyNameMapping>({
    {"Space", "space"},           {"Enter", "Return"},         {"Escape", "Escape"},
    {"Tab", "Tab"},               {"Backspace", "BackSpace"},  {"Delete", "Delete"},
    {"Insert", "Insert"},         {"Home", "Home"},            {"End", "End"},
    {"PageUp", "Page_Up"},        {"PageDown", "Page_Down"},   {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},        {"ArrowLeft", "Left"},       {"ArrowRight", "Right"},
    {"Minus", "minus"},           {"Equal", "equal"},          {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"}, {"Semicolon", "semicolon"}, {"Quote", "apostrophe"},
    {"Backquote", "grave"},       {"Backslash", "backslash"},  {"Comma", "comma"},
    {"Period", "period"},         {"Slash", "slash"},          {"PrintScreen", "Print"},
    {"Pause", "Pause"},           {"ContextMenu", "Menu"},     {"NumpadAdd", "KP_Add"},
    {"NumpadSubtract", "KP_Subtract"}, {"NumpadMultiply", "KP_Multiply"}, {"NumpadDivide", "KP_Divide"},
    {"NumpadDecimal", "KP_Decimal"},   {"NumpadEnter", "KP_Enter"},
});

}  // namespace

std::optional<std::string> keysym_of(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key")) return std::string(1, static_cast<char>(code[3] - 'A' + 'a'));
  if (code.size() == 6 && code.starts_with("Digit")) return std::string(1, code[5]);
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
    return "KP_" + std::string(1, code[6]);
  }
  if (code.size() >= 2 && code[0] == 'F' && code.substr(1).find_first_not_of("0123456789") == std::string_view::npos) {
    return std::string(code);
  }
  for (const auto& mapping : kKeysyms) {
    if (mapping.code == code) return std::string(mapping.keysym);
  }
  return std::nullopt;
}

std::optional<std::string> code_of_keysym(std::string_view keysym) {
  if (keysym.size() == 1 && keysym[0] >= 'a' && keysym[0] <= 'z') {
    return "Key" + std::string(1, static_cast<char>(keysym[0] - 'a' + 'A'));
  }
  if (keysym.size() == 1 && keysym[0] >= '0' && keysym[0] <= '9') return "Digit" + std::string(keysym);
  if (keysym.size() == 4 && keysym.starts_with("KP_") && keysym[3] >= '0' && keysym[3] <= '9') {
    return "Numpad" + std::string(1, keysym[3]);
  }
  for (const auto& mapping : kKeysyms) {
    if (mapping.keysym == keysym) return std::string(mapping.code);
  }
  if (keysym.size() >= 2 && keysym[0] == 'F' &&
      keysym.substr(1).find_first_not_of("0123456789") == std::string_view::npos) {
    return std::string(keysym);
  }
  return std::nullopt;
}

namespace {

GVariant* shortcut_list(const std::string& trigger) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "description", g_variant_new_string(kShortcutDescription));
  g_variant_builder_add(&options, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&list, "(sa{sv})", kShortcutId, &options);
  return g_variant_builder_end(&list);
}

GVariant* token_options(const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  return g_variant_builder_end(&options);
}

bool lists_panel_shortcut(GVariant* shortcuts) {
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const gchar* id = nullptr;
  GVariant* options = nullptr;
  bool found = false;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &options)) {
    found = found || std::string_view(id) == kShortcutId;
    g_variant_unref(options);
  }
  return found;
}

std::string refusal(guint32 code, const char* what) {
  return code == 1 ? std::string("the desktop's shortcut dialog was dismissed, so ") + what
                   : std::string("the desktop refused: ") + what;
}

}  // namespace

std::optional<std::string> shortcut_trigger(const Accelerator& accelerator) {
  const auto key = keysym_of(accelerator.key);
  if (!key) return std::nullopt;
  std::string trigger;
  if (accelerator.modifiers & Accelerator::kControl) trigger += "CTRL+";
  if (accelerator.modifiers & Accelerator::kShift) trigger += "SHIFT+";
  if (accelerator.modifiers & Accelerator::kAlt) trigger += "ALT+";
  if (accelerator.modifiers & Accelerator::kSuper) trigger += "LOGO+";
  return trigger + *key;
}

std::unique_ptr<PortalShortcuts> PortalShortcuts::connect(GDBusConnection* bus, std::chrono::milliseconds dialog_bound) {
  if (!bus) return nullptr;
  PortalClient probe(bus);
  if (!probe.offers(kInterface)) return nullptr;
  return std::make_unique<PortalShortcuts>(bus, dialog_bound);
}

PortalShortcuts::PortalShortcuts(GDBusConnection* bus, std::chrono::milliseconds dialog_bound)
    : portal_(bus), dialog_bound_(dialog_bound) {
  activated_ = g_dbus_connection_signal_subscribe(bus, nullptr, kInterface, "Activated", kPortalPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, on_activated, this, nullptr);
  changed_ = g_dbus_connection_signal_subscribe(bus, nullptr, kInterface, "ShortcutsChanged", kPortalPath, nullptr,
                                                G_DBUS_SIGNAL_FLAGS_NONE, on_changed, this, nullptr);
}

PortalShortcuts::~PortalShortcuts() {
  unregister_all();
  g_dbus_connection_signal_unsubscribe(portal_.bus(), activated_);
  g_dbus_connection_signal_unsubscribe(portal_.bus(), changed_);
}

Status PortalShortcuts::unregister_all() {
  on_press_ = nullptr;
  if (session_.empty()) return Done{};
  const std::string session = std::exchange(session_, std::string());
  // A session that is already gone holds nothing either.
  portal_.call(session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr);
  return Done{};
}

Result<std::string> PortalShortcuts::create_session(const std::string& trigger) {
  // The same name at every start: KDE keeps the user's shortcuts under the session's name,
  // and a shortcut kept under an earlier start's name would hold the key for nobody.
  const std::string session_token = kSessionToken;
  auto created = portal_.request(
      kInterface, "CreateSession",
      [&](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
        // Some portals (KDE Plasma 5.27) bind only the shortcuts named here; the others ignore them.
        g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list(trigger));
        return g_variant_new("(@a{sv})", g_variant_builder_end(&options));
      },
      kSessionBound);
  if (!created.ok()) return Result<std::string>::failure(created.error());
  const auto& response = created.value();
  if (response.code != 0) return Result<std::string>::failure(refusal(response.code, "no shortcut session was opened"));
  const auto session = result_string(response.results.get(), "session_handle");
  if (session.empty()) return Result<std::string>::failure("the desktop portal named no shortcut session");
  return session;
}

bool PortalShortcuts::already_bound(const std::string& session) {
  auto listed = portal_.request(
      kInterface, "ListShortcuts",
      [&](const std::string& token) { return g_variant_new("(o@a{sv})", session.c_str(), token_options(token)); },
      kSessionBound);
  if (!listed.ok() || listed.value().code != 0 || !listed.value().results) return false;
  GVariant* shortcuts = nullptr;
  if (!g_variant_lookup(listed.value().results.get(), "shortcuts", "@a(sa{sv})", &shortcuts)) return false;
  Variant held(shortcuts);
  trigger_description_.clear();
  take_results(shortcuts);
  return lists_panel_shortcut(shortcuts);
}

Status PortalShortcuts::bind(const std::string& session, const std::string& trigger) {
  auto bound = portal_.request(
      kInterface, "BindShortcuts",
      [&](const std::string& token) {
        return g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(), shortcut_list(trigger), "",
                             token_options(token));
      },
      dialog_bound_);
  if (!bound.ok()) return Status::failure(bound.error());
  const auto& response = bound.value();
  if (response.code != 0) return Status::failure(refusal(response.code, "the hotkey was not bound"));
  GVariant* shortcuts = nullptr;
  if (!response.results || !g_variant_lookup(response.results.get(), "shortcuts", "@a(sa{sv})", &shortcuts)) {
    return Status::failure("the desktop bound no shortcut");
  }
  Variant held(shortcuts);
  trigger_description_.clear();
  take_results(shortcuts);
  if (!lists_panel_shortcut(shortcuts)) return Status::failure("the desktop bound no shortcut");
  return Done{};
}

void PortalShortcuts::take_results(GVariant* shortcuts) {
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const gchar* id = nullptr;
  GVariant* options = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &options)) {
    Variant held(options);
    if (std::string_view(id) == kShortcutId) trigger_description_ = result_string(options, "trigger_description");
  }
}

Status PortalShortcuts::register_shortcut(const std::string& accelerator, std::function<void()> on_press) {
  const auto parsed = parse_accelerator(accelerator);
  if (!parsed.ok()) return Status::failure(parsed.error());
  const auto trigger = shortcut_trigger(parsed.value());
  if (!trigger) {
    return Status::failure("cannot use " + debug_quoted(accelerator) +
                           " as a hotkey: the desktop's shortcuts have no name for that key");
  }
  if (auto cleared = unregister_all(); !cleared.ok()) return cleared;
  auto session = create_session(*trigger);
  if (!session.ok()) {
    session_failed_ = true;
    return Status::failure(session.error());
  }
  opened_session_ = true;
  // Binding asks the user (KDE opens its shortcut settings each time): only where opening the
  // session did not bind it already.
  if (already_bound(session.value())) {
    std::fprintf(stderr, "quillet: the desktop bound the hotkey when the shortcut session opened\n");
  } else if (auto bound = bind(session.value(), *trigger); !bound.ok()) {
    portal_.call(session.value().c_str(), "org.freedesktop.portal.Session", "Close", nullptr);
    return bound;
  }
  session_ = session.value();
  on_press_ = std::move(on_press);
  if (!trigger_description_.empty()) {
    std::fprintf(stderr, "quillet: the desktop bound the hotkey to %s\n", trigger_description_.c_str());
  }
  return Done{};
}

std::optional<KdeShortcutRegistry::ActionId> PortalShortcuts::registry_action() {
  if (session_.empty()) return std::nullopt;
  // Finding it asks every component of the registry: once per session, once found (the
  // registry may list the session's component a moment after it opened).
  if (registry_action_.first != session_ || !registry_action_.second) {
    registry_action_ = {session_, KdeShortcutRegistry(portal_.bus()).find(kShortcutId, kShortcutDescription)};
  }
  return registry_action_.second;
}

std::optional<std::string> PortalShortcuts::bound_accelerator() {
  const auto action = registry_action();
  if (!action) return std::nullopt;
  const auto key = KdeShortcutRegistry(portal_.bus()).key(*action);
  if (!key) return std::nullopt;
  return accelerator_of_qt_key(*key);
}

std::optional<Status> PortalShortcuts::rekey_in_registry(const Accelerator& accelerator) {
  const auto key = qt_key_code(accelerator);
  if (!key) return std::nullopt;
  const auto action = registry_action();
  if (!action) return std::nullopt;
  return KdeShortcutRegistry(portal_.bus()).set_key(*action, *key);
}

Status PortalShortcuts::change_shortcut(const std::string& accelerator, std::function<void()> on_press) {
  if (session_.empty()) return platform::GlobalShortcuts::change_shortcut(accelerator, std::move(on_press));
  const auto parsed = parse_accelerator(accelerator);
  if (!parsed.ok()) return Status::failure(parsed.error());
  // KDE keeps the key under the session's name and gives it back to every session opened under
  // that name, whatever trigger it suggests; changing it through the portal opens System
  // Settings. Its registry takes the new key for the open session.
  if (auto rekeyed = rekey_in_registry(parsed.value())) {
    if (!rekeyed->ok()) {
      return Status::failure("cannot use " + debug_quoted(accelerator) + " as a hotkey: " + rekeyed->error());
    }
    on_press_ = std::move(on_press);
    std::fprintf(stderr, "quillet: the desktop's shortcut registry moved the hotkey to %s\n", accelerator.c_str());
    return Done{};
  }
  return platform::GlobalShortcuts::change_shortcut(accelerator, std::move(on_press));
}

void PortalShortcuts::on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer data) {
  auto* self = static_cast<PortalShortcuts*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
  if (self->session_ != session || std::string_view(id) != kShortcutId || !self->on_press_) return;
  // A copy: the press may register another shortcut and replace the handler.
  auto on_press = self->on_press_;
  on_press();
}

void PortalShortcuts::on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer data) {
  auto* self = static_cast<PortalShortcuts*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
  const gchar* session = nullptr;
  GVariant* shortcuts = nullptr;
  g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
  Variant held(shortcuts);
  if (self->session_ != session) return;
  self->take_results(shortcuts);
  std::fprintf(stderr, "quillet: the desktop's shortcut for the panel changed%s%s\n",
               self->trigger_description_.empty() ? "" : " to ", self->trigger_description_.c_str());
  if (self->desktop_changed_) {
    // A copy: the handler may register the shortcut again and replace itself.
    auto changed = self->desktop_changed_;
    changed();
  }
}

}  // namespace quillet::linux_backend
