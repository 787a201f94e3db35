// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/atspi/atspi_probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillet::linux_backend {
namespace {

using platform::AxSelection;

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr guint32 kActive = 1u << 1;
constexpr guint32 kEditable = 1u << 7;
constexpr guint32 kFocused = 1u << 12;
constexpr guint32 kShowing = 1u << 25;

constexpr const char* kAccessibleXml = R"xml(<node>
  <interface name="org.a11y.atspi.Accessible">
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetState"><arg direction="out" type="au"/></method>
    <method name="GetInterfaces"><arg direction="out" type="as"/></method>
  </interface>
  <interface name="org.a11y.atspi.Collection">
    <method name="GetMatches">
      <arg direction="in" type="(aiia{ss}iaiiasib)"/><arg direction="in" type="u"/>
      <arg direction="in" type="i"/><arg direction="in" type="b"/><arg direction="out" type="a(so)"/>
    </method>
  </interface>
  <interface name="org.a11y.atspi.Text">
    <method name="GetNSelections"><arg direction="out" type="i"/></method>
    <method name="GetSelection">
      <arg direction="in" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/>
    </method>
    <method name="GetText">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="s"/>
    </method>
    <property name="CharacterCount" type="i" access="read"/>
  </interface>
  <interface name="org.a11y.atspi.Application">
    <property name="ToolkitName" type="s" access="read"/>
  </interface>
</node>)xml";

// A bus of its own standing in for the accessibility bus.
class PrivateBus {
 public:
  PrivateBus() {
    const std::string command = "dbus-daemon --config-file=" QUILLET_SOURCE_DIR
                                "/tests/fixtures/bare-session-bus.conf --nofork --print-address=1 2>/dev/null & echo $!";
    FILE* daemon = ::popen(command.c_str(), "r");
    if (!daemon) return;
    // The daemon's address and the shell's process id, in either order.
    char line[512] = {};
    for (int i = 0; i < 2 && std::fgets(line, sizeof line, daemon); ++i) {
      std::string text(line);
      text.erase(text.find_last_not_of('\n') + 1);
      if (text.find(':') != std::string::npos) {
        address_ = text;
      } else {
        pid_ = std::atoi(text.c_str());
      }
    }
    ::pclose(daemon);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  const std::string& address() const { return address_; }

 private:
  int pid_ = 0;
  std::string address_;
};

// A main context on a thread of its own, where the stand-in registry and applications answer
// while the probe makes blocking calls from the test's thread.
class ServiceThread {
 public:
  ServiceThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;
  ~ServiceThread() {
    run([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Runs `work` on the thread and waits for it.
  void run(std::function<void()> work) {
    struct Job {
      std::function<void()> work;
      std::mutex mutex;
      std::condition_variable done_changed;
      bool done = false;
    } job{std::move(work), {}, {}, false};
    g_main_context_invoke(
        context_,
        [](gpointer data) {
          auto* job = static_cast<Job*>(data);
          job->work();
          std::lock_guard lock(job->mutex);
          job->done = true;
          job->done_changed.notify_all();
          return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock lock(job.mutex);
    job.done_changed.wait(lock, [&] { return job.done; });
  }

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Waits until the bus itself has seen a closed connection go.
bool gone_from_bus(const std::string& address, const std::string& name) {
  GDBusConnection* connection = connect(address);
  if (!connection) return false;
  bool gone = false;
  for (int attempt = 0; attempt < 500 && !gone; ++attempt) {
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) break;
    gboolean owned = TRUE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    gone = !owned;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  g_object_unref(connection);
  return gone;
}

GVariant* objects_variant(const std::string& bus_name, const std::vector<std::string>& paths) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(so)"));
  for (const auto& path : paths) g_variant_builder_add(&builder, "(so)", bus_name.c_str(), path.c_str());
  return g_variant_new("(a(so))", &builder);
}

GVariant* state_variant(guint32 states) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("au"));
  g_variant_builder_add(&builder, "u", states);
  g_variant_builder_add(&builder, "u", 0u);
  return g_variant_new("(au)", &builder);
}

// One accessible object of a stand-in application.
struct Node {
  std::string path;
  guint32 states = 0;
  std::vector<std::string> children;
  std::string text;  // a text object when not empty: its whole text is selected
};

// An application on the stand-in bus: a window holding a label and a focused field whose
// text is selected; with or without the collection interface (then found by walking).
class StandInApplication {
 public:
  // `toolkit` names the application's toolkit; `selections` is how many selections its focused
  // field reports (the whole text, or nothing).
  StandInApplication(ServiceThread& thread, const std::string& address, std::string selected, bool collection,
                     std::string toolkit = "GTK", int selections = 1)
      : thread_(thread), collection_(collection), toolkit_(std::move(toolkit)), selections_(selections) {
    nodes_ = {
        {kRootPath, 0, {"/window"}, {}},
        {"/window", kActive | kShowing, {"/window/panel"}, {}},
        {"/window/panel", kShowing, {"/window/panel/label", "/window/panel/field"}, {}},
        {"/window/panel/label", kShowing, {}, "a label"},
        {"/window/panel/field", kShowing | kFocused | kEditable, {}, std::move(selected)},
    };
    thread_.run([this, &address] {
      connection_ = connect(address);
      if (!connection_) return;
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kAccessibleXml, nullptr);
      static const GDBusInterfaceVTable vtable{on_call, on_get_property, nullptr, {}};
      for (const auto& node : nodes_) {
        for (GDBusInterfaceInfo** interface = info->interfaces; *interface; ++interface) {
          const std::string name = (*interface)->name;
          if (name == "org.a11y.atspi.Collection" && (!collection_ || node.path != "/window")) continue;
          if (name == "org.a11y.atspi.Text" && node.text.empty()) continue;
          if (name == "org.a11y.atspi.Application" && node.path != kRootPath) continue;
          g_dbus_connection_register_object(connection_, node.path.c_str(), *interface, &vtable, this, nullptr,
                                            nullptr);
        }
      }
      g_dbus_node_info_unref(info);
    });
  }
  StandInApplication(const StandInApplication&) = delete;
  StandInApplication& operator=(const StandInApplication&) = delete;
  ~StandInApplication() { leave(); }

  std::string bus_name() const { return connection_ ? g_dbus_connection_get_unique_name(connection_) : ""; }

  // Moves the keyboard focus to the object at `path`.
  void focus(const std::string& path) {
    thread_.run([this, &path] {
      for (auto& node : nodes_) node.states = node.path == path ? node.states | kFocused : node.states & ~kFocused;
    });
  }

  // Closes its connection: its bus name goes away for good.
  void leave() {
    thread_.run([this] {
      if (!connection_) return;
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_clear_object(&connection_);
    });
  }

 private:
  const Node* node_at(const char* path) const {
    for (const auto& node : nodes_) {
      if (node.path == path) return &node;
    }
    return nullptr;
  }

  static void on_call(GDBusConnection* connection, const gchar*, const gchar* path, const gchar*,
                      const gchar* method, GVariant* args, GDBusMethodInvocation* invocation, gpointer data) {
    const auto* self = static_cast<StandInApplication*>(data);
    const Node* node = self->node_at(path);
    const std::string name = g_dbus_connection_get_unique_name(connection);
    const std::string_view called(method);
    GVariant* reply = nullptr;
    if (called == "GetChildren") {
      reply = objects_variant(name, node->children);
    } else if (called == "GetState") {
      reply = state_variant(node->states);
    } else if (called == "GetInterfaces") {
      reply = node->text.empty() ? g_variant_new_parsed("(['org.a11y.atspi.Accessible'],)")
                                 : g_variant_new_parsed("(['org.a11y.atspi.Accessible', 'org.a11y.atspi.Text'],)");
    } else if (called == "GetMatches") {
      std::vector<std::string> focused;
      for (const auto& candidate : self->nodes_) {
        if (candidate.states & kFocused && !candidate.text.empty()) focused.push_back(candidate.path);
      }
      reply = objects_variant(name, focused);
    } else if (called == "GetNSelections") {
      reply = g_variant_new("(i)", node->states & kFocused ? self->selections_ : 0);
    } else if (called == "GetSelection") {
      reply = g_variant_new("(ii)", 0, static_cast<gint32>(node->text.size()));
    } else if (called == "GetText") {
      gint32 start = 0, end = 0;
      g_variant_get(args, "(ii)", &start, &end);
      reply = g_variant_new("(s)", node->text.substr(start, end - start).c_str());
    }
    if (reply) return g_dbus_method_invocation_return_value(invocation, reply);
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                                   const gchar* property, GError**, gpointer data) {
    const auto* self = static_cast<StandInApplication*>(data);
    if (std::string_view(property) == "ToolkitName") return g_variant_new_string(self->toolkit_.c_str());
    return g_variant_new_int32(static_cast<gint32>(self->node_at(path)->text.size()));
  }

  ServiceThread& thread_;
  bool collection_;
  std::string toolkit_;
  int selections_;
  std::vector<Node> nodes_;
  GDBusConnection* connection_ = nullptr;
};

// The registry, listing the applications it is told about.
class StandInRegistry {
 public:
  StandInRegistry(ServiceThread& thread, const std::string& address) : thread_(thread) {
    thread_.run([this, &address] {
      connection_ = connect(address);
      if (!connection_) return;
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kAccessibleXml, nullptr);
      static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(connection_, kRootPath, info->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      auto owned = VariantHolder(g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.a11y.atspi.Registry", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, nullptr));
    });
  }
  StandInRegistry(const StandInRegistry&) = delete;
  StandInRegistry& operator=(const StandInRegistry&) = delete;
  ~StandInRegistry() {
    thread_.run([this] { g_clear_object(&connection_); });
  }

  void list(std::vector<std::string> bus_names) {
    std::lock_guard lock(mutex_);
    listed_ = std::move(bus_names);
  }

 private:
  struct VariantDeleter {
    void operator()(GVariant* variant) const {
      if (variant) g_variant_unref(variant);
    }
  };
  using VariantHolder = std::unique_ptr<GVariant, VariantDeleter>;

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInRegistry*>(data);
    if (std::string_view(method) != "GetChildren") {
      return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                        method);
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(so)"));
    {
      std::lock_guard lock(self->mutex_);
      for (const auto& name : self->listed_) g_variant_builder_add(&builder, "(so)", name.c_str(), kRootPath);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(so))", &builder));
  }

  ServiceThread& thread_;
  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> listed_;
};

class AtspiProbeTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().empty()) << "no dbus-daemon";
    ::setenv("AT_SPI_BUS_ADDRESS", bus.address().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("AT_SPI_BUS_ADDRESS"); }

  PrivateBus bus;
  ServiceThread thread;
  StandInRegistry registry{thread, bus.address()};
};

// Every application here is a connection of this process, so all share one process id.
TEST_P(AtspiProbeTest, AnApplicationThatLeftTheBusIsFoundAgainUnderItsNewName) {
  const bool collection = GetParam();
  const auto pid = static_cast<std::int64_t>(::getpid());
  AtspiProbe probe;
  auto first = std::make_unique<StandInApplication>(thread, bus.address(), "first answer", collection);
  registry.list({first->bus_name()});
  auto answer = probe.focused_selection(pid);
  EXPECT_EQ(answer.kind, AxSelection::Kind::Text);
  EXPECT_EQ(answer.text, "first answer");

  // The application reconnects (its bridge restarted): the name the probe knew is gone, and
  // the registry has not noticed yet.
  const auto gone = first->bus_name();
  first->leave();
  ASSERT_TRUE(gone_from_bus(bus.address(), gone));
  StandInApplication second(thread, bus.address(), "second answer", collection);
  registry.list({gone, second.bus_name()});
  answer = probe.focused_selection(pid);
  EXPECT_EQ(answer.kind, AxSelection::Kind::Text);
  EXPECT_EQ(answer.text, "second answer");

  // Gone altogether: nothing to read, and no answer of an earlier application.
  const auto also_gone = second.bus_name();
  second.leave();
  ASSERT_TRUE(gone_from_bus(bus.address(), also_gone));
  registry.list({gone, also_gone});
  EXPECT_EQ(probe.focused_selection(pid).kind, AxSelection::Kind::Unavailable);
}

TEST_P(AtspiProbeTest, TheFocusMovedToAnotherFieldOfTheWindowIsReadThere) {
  const auto pid = static_cast<std::int64_t>(::getpid());
  AtspiProbe probe;
  StandInApplication application(thread, bus.address(), "first answer", GetParam());
  registry.list({application.bus_name()});
  EXPECT_EQ(probe.focused_selection(pid).text, "first answer");
  application.focus("/window/panel/label");
  const auto answer = probe.focused_selection(pid);
  EXPECT_EQ(answer.kind, AxSelection::Kind::Text);
  EXPECT_EQ(answer.text, "a label");
}

// A browser whose registration the registry missed is connected and answers all the same.
TEST_P(AtspiProbeTest, AnApplicationTheRegistryDoesNotListIsFoundByItsConnection) {
  AtspiProbe probe;
  StandInApplication application(thread, bus.address(), "unlisted answer", GetParam());
  registry.list({});
  const auto answer = probe.focused_selection(static_cast<std::int64_t>(::getpid()));
  EXPECT_EQ(answer.kind, AxSelection::Kind::Text);
  EXPECT_EQ(answer.text, "unlisted answer");
}

// What browsers answer, read as the text the user selected, or as nothing to believe.
TEST_P(AtspiProbeTest, BrowsersAnswersAreReadAsTheUserTypedThemOrNotBelieved) {
  struct Case {
    const char* toolkit;
    std::string answered;
    int selections;
    AxSelection::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"Gecko", "a\U0001F600\uFEFFb", 1, AxSelection::Kind::Text, "a\U0001F600b"},
      {"GTK", "a\U0001F600\uFEFFb", 1, AxSelection::Kind::Text, "a\U0001F600\uFEFFb"},
      {"Chromium", "plain", 1, AxSelection::Kind::Text, "plain"},
      {"Chromium", "edit \U0001F600 her", 1, AxSelection::Kind::Unavailable, ""},
      {"Gecko", "before\uFFFCafter", 1, AxSelection::Kind::Unavailable, ""},
      // A browser's "nothing selected" sends the capture on to the copy keystroke.
      {"Gecko", "hello", 0, AxSelection::Kind::Unavailable, ""},
      {"Chromium", "hello", 0, AxSelection::Kind::Unavailable, ""},
      {"GTK", "hello", 0, AxSelection::Kind::Empty, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.toolkit) + " answering " + c.answered);
    AtspiProbe probe;
    StandInApplication application(thread, bus.address(), c.answered, GetParam(), c.toolkit, c.selections);
    registry.list({application.bus_name()});
    const auto answer = probe.focused_selection(static_cast<std::int64_t>(::getpid()));
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.text, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCollection, AtspiProbeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Collection" : "Walk"; });

}  // namespace
}  // namespace quillet::linux_backend
