// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/atspi/text_quirks.hpp"
#include "platform/selection_probe.hpp"

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillet::linux_backend {

// Reads selections through the AT-SPI accessibility bus, speaking its D-Bus protocol
// directly: GDBus may be used from any thread, which the probe threads need.
class AtspiProbe final : public platform::SelectionProbe {
 public:
  AtspiProbe() = default;
  AtspiProbe(const AtspiProbe&) = delete;
  AtspiProbe& operator=(const AtspiProbe&) = delete;
  ~AtspiProbe() override;

  platform::AxSelection focused_selection(std::int64_t pid) override;
  void reselect(std::int64_t pid) override;
  bool can_replace(std::int64_t pid) override;
  Replacement replace_found(std::int64_t pid, const std::string& text, std::chrono::milliseconds bound) override;
  bool wait_until_active(std::int64_t pid, std::chrono::milliseconds bound) override;

  // The process of the application with an active window, other than `own_pid`: where no
  // window system names the active window (Wayland), the applications' own states do.
  std::optional<std::int64_t> active_application(std::int64_t own_pid);

  // Connects to the accessibility bus on a thread of its own, so that the first capture does
  // not pay for it.
  static void connect_ahead(std::shared_ptr<AtspiProbe> probe);

  // Switches on the desktop's accessibility support (`org.a11y.Status` `IsEnabled`), so that
  // applications that expose their text only on demand start doing so.
  static bool enable_accessibility();
  // Whether the session offers an accessibility bus to connect to.
  static bool bus_available();

 private:
  // Where the last probe found selected text: its application, object and range.
  struct FoundSelection {
    std::int64_t pid = 0;
    std::string bus_name;
    std::string path;
    int start = 0;
    int end = 0;
    // The text as the toolkit answered it, to recognise it again there.
    std::string text;
    Toolkit toolkit = Toolkit::Other;
  };

  // An application's connection to the accessibility bus and its root object.
  struct Application {
    std::string bus_name;
    std::string path;
    Toolkit toolkit = Toolkit::Other;
  };

  // A focused text object found by a search, and the active window it was found in (empty
  // when it was found in none).
  struct FocusedText {
    std::int64_t pid = 0;
    std::string bus_name;
    std::string window;
    std::string path;
    Toolkit toolkit = Toolkit::Other;
  };

  GDBusConnection* bus();
  // The object the last search found, when it still has the focus in a window still active:
  // two states asked for instead of a search through the application's tree.
  std::optional<FocusedText> still_focused(GDBusConnection* connection, std::int64_t pid);
  std::optional<FocusedText> search_focused(GDBusConnection* connection, std::int64_t pid);
  // The application of that process on the bus: the one found last time while its bus name
  // still belongs to the process, otherwise from a new listing of the bus.
  std::optional<Application> application_of(GDBusConnection* connection, std::int64_t pid);
  // The selection of a focused text object, as the user typed it.
  platform::AxSelection selection_in(GDBusConnection* connection, const FocusedText& focused);
  platform::AxSelection forget(std::int64_t pid);
  void forget_focus(std::int64_t pid);
  // The last found selection when it belongs to `pid` and its text is still where it was.
  std::optional<FoundSelection> found_unchanged(GDBusConnection* connection, std::int64_t pid);

  std::mutex mutex_;
  GDBusConnection* bus_ = nullptr;
  std::optional<FoundSelection> last_found_;
  // The applications by process, as the bus listed them last.
  std::unordered_map<std::int64_t, Application> applications_;
  std::optional<FocusedText> last_focused_;
};

}  // namespace quillet::linux_backend
