// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/portal_keyboard.hpp"

#include "persistence/atomic_io.hpp"

#include <fstream>
#include <vector>

namespace quillet::linux_backend {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr std::chrono::seconds kSessionBound{10};
constexpr guint32 kKeyboardDevice = 1;
// Kept until the user revokes it, so the desktop does not ask again at the next start.
constexpr guint32 kPersistUntilRevoked = 2;
// Linux input key codes.
constexpr int kLeftCtrl = 29;
constexpr int kLeftShift = 42;
constexpr int kKeyC = 46;
constexpr int kKeyV = 47;
constexpr int kKeyInsert = 110;

GVariant* token_options(const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  return g_variant_builder_end(&options);
}

GVariant* empty_options() {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  return g_variant_builder_end(&options);
}

std::string refusal_of(guint32 code) {
  return code == 1 ? "the desktop was asked to let Quillet type, and the request was declined"
                   : "the desktop did not let Quillet type";
}

}  // namespace

std::unique_ptr<PortalKeyboard> PortalKeyboard::connect(GDBusConnection* bus, std::filesystem::path token_file,
                                                        std::chrono::milliseconds dialog_bound) {
  if (!bus) return nullptr;
  PortalClient probe(bus);
  if (!probe.offers(kInterface)) return nullptr;
  return std::make_unique<PortalKeyboard>(bus, std::move(token_file), dialog_bound);
}

PortalKeyboard::PortalKeyboard(GDBusConnection* bus, std::filesystem::path token_file,
                               std::chrono::milliseconds dialog_bound)
    : portal_(bus), token_file_(std::move(token_file)), dialog_bound_(dialog_bound) {}

PortalKeyboard::~PortalKeyboard() {
  if (!session_.empty()) portal_.call(session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr);
}

bool PortalKeyboard::available() {
  std::lock_guard lock(mutex_);
  if (!session_.empty()) return true;
  if (asked_again_.exchange(false)) refused_.reset();
  if (refused_) return false;
  if (auto started = start_session(); !started.ok()) refused_ = started.error();
  return !refused_;
}

std::filesystem::path PortalKeyboard::consent_file() const {
  return token_file_.parent_path() / "remote-desktop-allowed";
}

// Not under the lock: a capture must not wait for a dialog that another thread is waiting on.
bool PortalKeyboard::started() const { return started_.load(); }

bool PortalKeyboard::asking() const { return asking_.load(); }

bool PortalKeyboard::may_ask() const { return std::filesystem::exists(consent_file()); }

void PortalKeyboard::allow_asking() {
  std::error_code ignored;
  std::filesystem::create_directories(consent_file().parent_path(), ignored);
  std::ofstream(consent_file(), std::ios::trunc) << "asked in the set-up\n";
  // The user asks again: a refusal earlier in this run no longer holds. Not under the lock,
  // which a dialog already up holds: this runs on the UI thread.
  asked_again_ = true;
}

std::string PortalKeyboard::refusal() const {
  std::lock_guard lock(mutex_);
  return refused_.value_or("");
}

Status PortalKeyboard::start_session() {
  const std::string session_token = portal_.new_token();
  auto created = portal_.request(
      kInterface, "CreateSession",
      [&session_token](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
        return g_variant_new("(@a{sv})", g_variant_builder_end(&options));
      },
      kSessionBound);
  if (!created.ok()) return Status::failure(created.error());
  if (created.value().code != 0) return Status::failure(refusal_of(created.value().code));
  const auto session = result_string(created.value().results.get(), "session_handle");
  if (session.empty()) return Status::failure("the desktop portal named no remote-desktop session");

  const auto token = stored_token();
  auto selected = portal_.request(
      kInterface, "SelectDevices",
      [&](const std::string& handle_token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
        g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kKeyboardDevice));
        g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
        if (token) g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(token->c_str()));
        return g_variant_new("(o@a{sv})", session.c_str(), g_variant_builder_end(&options));
      },
      kSessionBound);
  auto close = [&] { portal_.call(session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr); };
  if (!selected.ok() || selected.value().code != 0) {
    close();
    return Status::failure(selected.ok() ? refusal_of(selected.value().code) : selected.error());
  }
  // Starting is when the desktop may show its dialog.
  asking_ = true;
  auto started = portal_.request(
      kInterface, "Start",
      [&](const std::string& handle_token) {
        return g_variant_new("(os@a{sv})", session.c_str(), "", token_options(handle_token));
      },
      dialog_bound_);
  asking_ = false;
  if (!started.ok() || started.value().code != 0) {
    close();
    return Status::failure(started.ok() ? refusal_of(started.value().code) : started.error());
  }
  guint32 devices = 0;
  GVariant* results = started.value().results.get();
  if (results && g_variant_lookup(results, "devices", "u", &devices) && !(devices & kKeyboardDevice)) {
    close();
    return Status::failure("the desktop let Quillet use no keyboard");
  }
  if (const auto next = result_string(results, "restore_token"); !next.empty()) store_token(next);
  session_ = session;
  started_ = true;
  return Done{};
}

Status PortalKeyboard::press(int keycode, bool down) {
  return portal_.call(kPortalPath, kInterface, "NotifyKeyboardKeycode",
                      g_variant_new("(o@a{sv}iu)", session_.c_str(), empty_options(), keycode, down ? 1u : 0u));
}

Status PortalKeyboard::send(const platform::KeyChord& chord) {
  if (!available()) return Status::failure("event source");
  std::lock_guard lock(mutex_);
  const int key = chord.letter == 'v' ? kKeyV : chord.letter == platform::kInsertKey ? kKeyInsert : kKeyC;
  std::vector<int> held{kLeftCtrl};
  if (chord.shift) held.push_back(kLeftShift);
  Status status = Done{};
  for (const int modifier : held) {
    if (status.ok()) status = press(modifier, true);
  }
  if (status.ok()) status = press(key, true);
  // Whatever went down comes up again, even after a failure.
  press(key, false);
  for (auto it = held.rbegin(); it != held.rend(); ++it) press(*it, false);
  if (!status.ok()) return Status::failure("key event");
  return Done{};
}

std::optional<std::string> PortalKeyboard::stored_token() const {
  std::ifstream in(token_file_);
  std::string token;
  if (!in || !std::getline(in, token) || token.empty()) return std::nullopt;
  return token;
}

void PortalKeyboard::store_token(const std::string& token) const {
  // Losing it only means the desktop asks once more; it is kept only in a private folder.
  if (!ensure_private_folder(token_file_.parent_path()).ok()) return;
  std::error_code ignored;
  {
    std::ofstream out(token_file_, std::ios::trunc);
    out << token << '\n';
  }
  std::filesystem::permissions(token_file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               ignored);
}

}  // namespace quillet::linux_backend
