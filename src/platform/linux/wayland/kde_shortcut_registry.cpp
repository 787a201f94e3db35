// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/kde_shortcut_registry.hpp"

#include "platform/linux/wayland/portal_client.hpp"

#include <string_view>

namespace quillet::linux_backend {

namespace {

constexpr const char* kRegistryName = "org.kde.kglobalaccel";
constexpr const char* kRegistryPath = "/kglobalaccel";
constexpr const char* kRegistryInterface = "org.kde.KGlobalAccel";
constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";
constexpr int kCallTimeoutMs = 3000;

// Qt's key codes (Qt::Key) and modifier bits (Qt::KeyboardModifier).
constexpr int kQtShift = 0x02000000;
constexpr int kQtControl = 0x04000000;
constexpr int kQtAlt = 0x08000000;
constexpr int kQtMeta = 0x10000000;
constexpr int kQtKeypad = 0x20000000;
constexpr int kQtF1 = 0x01000030;

struct QtKeyMapping {
  std::string_view code;
  int key;
};

// Keys whose Qt code is not their character's.
constexpr QtKeyMapping kQtKeys[] = {
    {"Space", 0x20},          {"Escape", 0x01000000},   {"Tab", 0x01000001},      {"Backspace", 0x01000003},
    {"Enter", 0x01000004},    {"Insert", 0x01000006},   {"Delete", 0x01000007},   {"Pause", 0x01000008},
    {"PrintScreen", 0x01000009}, {"Home", 0x01000010},  {"End", 0x01000011},      {"ArrowLeft", 0x01000012},
    {"ArrowUp", 0x01000013},  {"ArrowRight", 0x01000014}, {"ArrowDown", 0x01000015}, {"PageUp", 0x01000016},
    {"PageDown", 0x01000017}, {"ContextMenu", 0x01000055}, {"Minus", '-'},         {"Equal", '='},
    {"BracketLeft", '['},     {"BracketRight", ']'},    {"Semicolon", ';'},       {"Quote", '\''},
    {"Backquote", '`'},       {"Backslash", '\\'},      {"Comma", ','},           {"Period", '.'},
    {"Slash", '/'},           {"NumpadAdd", kQtKeypad | '+'}, {"NumpadSubtract", kQtKeypad | '-'},
    {"NumpadMultiply", kQtKeypad | '*'}, {"NumpadDivide", kQtKeypad | '/'}, {"NumpadDecimal", kQtKeypad | '.'},
    {"NumpadEnter", kQtKeypad | 0x01000005},
};

std::optional<int> qt_key_of(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return code[3];
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return code[5];
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') return kQtKeypad | code[6];
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' &&
      code.substr(1).find_first_not_of("0123456789") == std::string_view::npos) {
    const int number = std::stoi(std::string(code.substr(1)));
    if (number >= 1 && number <= 35) return kQtF1 + number - 1;
    return std::nullopt;
  }
  for (const auto& mapping : kQtKeys) {
    if (mapping.code == code) return mapping.key;
  }
  return std::nullopt;
}

GVariant* action_id_variant(const KdeShortcutRegistry::ActionId& action) {
  GVariantBuilder names;
  g_variant_builder_init(&names, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& name : action) g_variant_builder_add(&names, "s", name.c_str());
  return g_variant_builder_end(&names);
}

Result<Variant> call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                     GVariant* args, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kRegistryName, path, interface, method, args,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    std::string message = error ? error->message : "no answer";
    if (error) g_error_free(error);
    return Result<Variant>::failure("KDE's shortcut registry: " + message);
  }
  return Variant(reply);
}

std::optional<std::string> code_of_qt_key(int key) {
  if (key >= 'A' && key <= 'Z') return "Key" + std::string(1, static_cast<char>(key));
  if (key >= '0' && key <= '9') return "Digit" + std::string(1, static_cast<char>(key));
  if (key >= (kQtKeypad | '0') && key <= (kQtKeypad | '9')) return "Numpad" + std::string(1, static_cast<char>(key & 0xff));
  if (key >= kQtF1 && key < kQtF1 + 35) return "F" + std::to_string(key - kQtF1 + 1);
  for (const auto& mapping : kQtKeys) {
    if (mapping.key == key) return std::string(mapping.code);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> accelerator_of_qt_key(int combination) {
  const auto code = code_of_qt_key(combination & ~(kQtShift | kQtControl | kQtAlt | kQtMeta));
  if (!code) return std::nullopt;
  unsigned modifiers = 0;
  if (combination & kQtControl) modifiers |= Accelerator::kControl;
  if (combination & kQtShift) modifiers |= Accelerator::kShift;
  if (combination & kQtAlt) modifiers |= Accelerator::kAlt;
  if (combination & kQtMeta) modifiers |= Accelerator::kSuper;
  return accelerator_text(modifiers, *code);
}

std::optional<int> qt_key_code(const Accelerator& accelerator) {
  auto key = qt_key_of(accelerator.key);
  if (!key) return std::nullopt;
  if (accelerator.modifiers & Accelerator::kControl) *key |= kQtControl;
  if (accelerator.modifiers & Accelerator::kShift) *key |= kQtShift;
  if (accelerator.modifiers & Accelerator::kAlt) *key |= kQtAlt;
  if (accelerator.modifiers & Accelerator::kSuper) *key |= kQtMeta;
  return key;
}

std::optional<KdeShortcutRegistry::ActionId> KdeShortcutRegistry::find(const std::string& action,
                                                                     const std::string& description) const {
  if (!bus_) return std::nullopt;
  auto components = call(bus_, kRegistryPath, kRegistryInterface, "allComponents", nullptr, "(ao)");
  if (!components.ok()) return std::nullopt;
  GVariantIter* paths = nullptr;
  g_variant_get(components.value().get(), "(ao)", &paths);
  const gchar* path = nullptr;
  std::optional<ActionId> found;
  while (!found && g_variant_iter_next(paths, "&o", &path)) {
    // Shortcuts of earlier runs stay listed; only a live one answers presses.
    auto active = call(bus_, path, kComponentInterface, "isActive", nullptr, "(b)");
    if (!active.ok()) continue;
    gboolean is_active = FALSE;
    g_variant_get(active.value().get(), "(b)", &is_active);
    if (!is_active) continue;
    auto infos = call(bus_, path, kComponentInterface, "allShortcutInfos", nullptr, "(a(ssssssaiai))");
    if (!infos.ok()) continue;
    GVariantIter* list = nullptr;
    g_variant_get(infos.value().get(), "(a(ssssssaiai))", &list);
    const gchar *name = nullptr, *friendly = nullptr, *component = nullptr, *component_friendly = nullptr;
    while (!found && g_variant_iter_next(list, "(&s&s&s&s&s&s@ai@ai)", &name, &friendly, &component,
                                         &component_friendly, nullptr, nullptr, nullptr, nullptr)) {
      if (action == name && description == friendly) found = ActionId{component, name, component_friendly, friendly};
    }
    g_variant_iter_free(list);
  }
  g_variant_iter_free(paths);
  return found;
}

std::optional<int> KdeShortcutRegistry::key(const ActionId& action) const {
  auto held = call(bus_, kRegistryPath, kRegistryInterface, "shortcutKeys",
                   g_variant_new("(@as)", action_id_variant(action)), "(a(ai))");
  if (!held.ok()) return std::nullopt;
  GVariantIter* sequences = nullptr;
  g_variant_get(held.value().get(), "(a(ai))", &sequences);
  GVariantIter* chords = nullptr;
  std::optional<int> first_key;
  // The first chord of the first sequence: a global shortcut is one chord.
  if (g_variant_iter_next(sequences, "(ai)", &chords)) {
    gint32 chord = 0;
    if (g_variant_iter_next(chords, "i", &chord) && chord != 0) first_key = chord;
    g_variant_iter_free(chords);
  }
  g_variant_iter_free(sequences);
  return first_key;
}

Status KdeShortcutRegistry::set_key(const ActionId& action, int key) const {
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("a(ai)"));
  // A key sequence of up to four chords; a global shortcut is one.
  g_variant_builder_add_parsed(&keys, "([%i, 0, 0, 0],)", key);
  auto set = call(bus_, kRegistryPath, kRegistryInterface, "setForeignShortcutKeys",
                  g_variant_new("(@as@a(ai))", action_id_variant(action), g_variant_builder_end(&keys)), "()");
  if (!set.ok()) return Status::failure(set.error());
  if (this->key(action) != key) return Status::failure("the combination belongs to another of the desktop's shortcuts");
  return Done{};
}

}  // namespace quillet::linux_backend
