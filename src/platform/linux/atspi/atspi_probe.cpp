// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/atspi/atspi_probe.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quillet::linux_backend {

namespace {

constexpr int kCallTimeoutMs = 1000;
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr std::string_view kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
// AT-SPI state numbers (AtspiStateType).
constexpr unsigned kStateActive = 1;
constexpr unsigned kStateDefunct = 6;
constexpr unsigned kStateEditable = 7;
constexpr unsigned kStateFocused = 12;
constexpr unsigned kStateShowing = 25;
// AT-SPI collection constants: match all criteria, canonical order.
constexpr gint32 kMatchAll = 1;
constexpr guint32 kSortCanonical = 1;
// A walk through a toolkit without the collection interface stops after this many objects.
constexpr std::size_t kWalkLimit = 4000;
// Just after the hotkey's key grab ends, the application may not have taken its focus back
// yet: its windows' states are watched for a while until one of them is active again.
constexpr std::chrono::milliseconds kFocusReturnBound{80};
constexpr std::chrono::milliseconds kFocusPollPause{5};
constexpr std::chrono::milliseconds kFocusRetryPause{20};
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";

struct VariantDeleter {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// An accessible object: its application's bus name and its object path.
struct Object {
  std::string bus_name;
  std::string path;
};

VariantPtr call(GDBusConnection* bus, const std::string& destination, const std::string& path, const char* interface,
                const char* method, GVariant* args, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, destination.c_str(), path.c_str(), interface, method, args,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kCallTimeoutMs, nullptr, &error);
  if (error) g_error_free(error);
  return VariantPtr(reply);
}

// One call of a batch.
struct Request {
  std::string destination;
  std::string path;
  const char* interface;
  const char* method;
  GVariant* args;
  const char* reply_type;
};

struct Batch {
  std::vector<VariantPtr> replies;
  std::size_t outstanding = 0;
};

struct BatchSlot {
  Batch* batch;
  std::size_t index;
};

void on_batch_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* slot = static_cast<BatchSlot*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (error) g_error_free(error);
  slot->batch->replies[slot->index].reset(reply);
  --slot->batch->outstanding;
}

// Sends all the calls at once and waits for every answer: one round trip instead of one per
// call. The replies come in the order of the requests, nothing for a failed call.
std::vector<VariantPtr> call_all(GDBusConnection* bus, const std::vector<Request>& requests) {
  Batch batch{std::vector<VariantPtr>(requests.size()), requests.size()};
  std::vector<BatchSlot> slots(requests.size());
  // The answers are dispatched on a context of this thread alone.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& request = requests[i];
    slots[i] = {&batch, i};
    g_dbus_connection_call(bus, request.destination.c_str(), request.path.c_str(), request.interface, request.method,
                           request.args, G_VARIANT_TYPE(request.reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           kCallTimeoutMs, nullptr, on_batch_reply, &slots[i]);
  }
  // Every call ends, at the latest by its timeout, so this loop does too.
  while (batch.outstanding > 0) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return std::move(batch.replies);
}

std::vector<Object> objects_of(GVariant* reply) {
  std::vector<Object> objects;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a(so))", &iter);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) objects.push_back({name, path});
  g_variant_iter_free(iter);
  return objects;
}

std::vector<Object> children_of(GDBusConnection* bus, const Object& object) {
  auto reply = call(bus, object.bus_name, object.path, kAccessible, "GetChildren", nullptr, "(a(so))");
  return reply ? objects_of(reply.get()) : std::vector<Object>{};
}

Request children_request(const Object& object) {
  return {object.bus_name, object.path, kAccessible, "GetChildren", nullptr, "(a(so))"};
}

Request state_request(const Object& object) {
  return {object.bus_name, object.path, kAccessible, "GetState", nullptr, "(au)"};
}

bool state_in(GVariant* reply, unsigned state) {
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(au)", &iter);
  guint32 word = 0;
  bool found = false;
  for (unsigned index = 0; g_variant_iter_next(iter, "u", &word); ++index) {
    if (index == state / 32) found = (word >> (state % 32)) & 1u;
  }
  g_variant_iter_free(iter);
  return found;
}

bool has_state(GDBusConnection* bus, const Object& object, unsigned state) {
  auto reply = call(bus, object.bus_name, object.path, kAccessible, "GetState", nullptr, "(au)");
  return reply && state_in(reply.get(), state);
}

Request pid_request(const std::string& bus_name) {
  return {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
          g_variant_new("(s)", bus_name.c_str()), "(u)"};
}

std::optional<std::int64_t> pid_in(GVariant* reply) {
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  return pid;
}

std::optional<std::int64_t> pid_of(GDBusConnection* bus, const std::string& bus_name) {
  return pid_in(call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()), "(u)")
                    .get());
}

std::vector<Object> applications(GDBusConnection* bus) {
  auto reply = call(bus, kRegistry, kRootPath, kAccessible, "GetChildren", nullptr, "(a(so))");
  return reply ? objects_of(reply.get()) : std::vector<Object>{};
}

// The applications on the bus with their processes, asked for all at once.
std::vector<std::pair<std::int64_t, Object>> with_pids(GDBusConnection* bus, const std::vector<Object>& found) {
  std::vector<Request> requests;
  for (const auto& application : found) requests.push_back(pid_request(application.bus_name));
  const auto replies = call_all(bus, requests);
  std::vector<std::pair<std::int64_t, Object>> listed;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (const auto pid = pid_in(replies[i].get())) listed.emplace_back(*pid, found[i]);
  }
  return listed;
}

std::vector<std::pair<std::int64_t, Object>> applications_with_pids(GDBusConnection* bus) {
  return with_pids(bus, applications(bus));
}

// The connections to the bus other than the bus itself and this one.
std::vector<std::string> other_connections(GDBusConnection* bus) {
  auto reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                    nullptr, "(as)");
  std::vector<std::string> names;
  if (!reply) return names;
  const std::string_view own = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(as)", &iter);
  const gchar* name = nullptr;
  while (g_variant_iter_next(iter, "&s", &name)) {
    if (name[0] == ':' && name != own) names.emplace_back(name);
  }
  g_variant_iter_free(iter);
  return names;
}

// The application roots of the connections the registry does not list, with their
// processes: a browser that registered while the registry was busy is never listed, yet
// answers.
std::vector<std::pair<std::int64_t, Object>> unlisted_roots(GDBusConnection* bus,
                                                             const std::vector<Object>& listed) {
  std::vector<Object> roots;
  for (auto& name : other_connections(bus)) {
    const bool is_listed =
        std::any_of(listed.begin(), listed.end(), [&](const Object& application) { return application.bus_name == name; });
    if (!is_listed) roots.push_back({std::move(name), kRootPath});
  }
  return with_pids(bus, roots);
}

bool answers(GDBusConnection* bus, const Object& root) {
  return call(bus, root.bus_name, root.path, kAccessible, "GetState", nullptr, "(au)") != nullptr;
}

// The application root of a process that is connected but missing from the registry's list.
std::optional<Object> unlisted_application(GDBusConnection* bus, std::int64_t pid) {
  for (const auto& [owner, root] : unlisted_roots(bus, {})) {
    if (owner == pid && answers(bus, root)) return root;
  }
  return std::nullopt;
}

Toolkit toolkit_of(GDBusConnection* bus, const Object& application) {
  auto reply = call(bus, application.bus_name, application.path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.a11y.atspi.Application", "ToolkitName"), "(v)");
  if (!reply) return Toolkit::Other;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  VariantPtr held(value);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return Toolkit::Other;
  return toolkit_named(g_variant_get_string(value, nullptr));
}

struct Windows {
  std::vector<Object> active;
  // Whether any window holds something: a toolkit that has not built its tree (a browser
  // that does not expose its pages) offers windows without children, or with the null object.
  bool content = false;
};

// Which of the windows are active, their states asked for all at once.
std::vector<Object> active_among(GDBusConnection* bus, const std::vector<Object>& windows) {
  std::vector<Request> requests;
  for (const auto& window : windows) requests.push_back(state_request(window));
  const auto states = call_all(bus, requests);
  std::vector<Object> active;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (states[i] && state_in(states[i].get(), kStateActive)) active.push_back(windows[i]);
  }
  return active;
}

bool any_has_content(GDBusConnection* bus, const std::vector<Object>& windows) {
  std::vector<Request> requests;
  for (const auto& window : windows) requests.push_back(children_request(window));
  for (const auto& children : call_all(bus, requests)) {
    if (!children) continue;
    for (const auto& child : objects_of(children.get())) {
      if (child.path != kNullPath) return true;
    }
  }
  return false;
}

// The application's active windows; whether they hold anything only when none is active.
Windows windows_of(GDBusConnection* bus, const Object& application) {
  const auto windows = children_of(bus, application);
  Windows found{active_among(bus, windows), false};
  if (found.active.empty()) found.content = any_has_content(bus, windows);
  return found;
}

bool has_active_window(GDBusConnection* bus, const Object& application) {
  return !active_among(bus, children_of(bus, application)).empty();
}

// The process of the first of these applications that has an active window; their windows
// and then the windows' states are asked for all at once.
std::optional<std::int64_t> first_with_active_window(GDBusConnection* bus,
                                                     const std::vector<std::pair<std::int64_t, Object>>& found) {
  std::vector<Request> requests;
  for (const auto& [pid, application] : found) requests.push_back(children_request(application));
  const auto children = call_all(bus, requests);
  std::vector<std::int64_t> owners;
  std::vector<Object> windows;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!children[i]) continue;
    for (auto& window : objects_of(children[i].get())) {
      owners.push_back(found[i].first);
      windows.push_back(std::move(window));
    }
  }
  requests.clear();
  for (const auto& window : windows) requests.push_back(state_request(window));
  const auto states = call_all(bus, requests);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (states[i] && state_in(states[i].get(), kStateActive)) return owners[i];
  }
  return std::nullopt;
}

// One server-side search for the focused object that has text.
std::optional<std::optional<Object>> focused_text_by_collection(GDBusConnection* bus, const Object& scope) {
  GVariantBuilder states;
  g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
  g_variant_builder_add(&states, "i", static_cast<gint32>(1u << kStateFocused));
  g_variant_builder_add(&states, "i", 0);
  GVariantBuilder interfaces;
  g_variant_builder_init(&interfaces, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&interfaces, "s", "text");
  GVariant* args = g_variant_new("((aiia{ss}iaiiasib)uib)", &states, kMatchAll, nullptr, kMatchAll, nullptr,
                                 kMatchAll, &interfaces, kMatchAll, FALSE, kSortCanonical, 1, TRUE);
  auto reply = call(bus, scope.bus_name, scope.path, "org.a11y.atspi.Collection", "GetMatches", args, "(a(so))");
  if (!reply) return std::nullopt;
  auto matches = objects_of(reply.get());
  if (matches.empty()) return std::optional<Object>();
  return std::optional<Object>(matches.front());
}

bool has_interface(GDBusConnection* bus, const Object& object, std::string_view interface) {
  auto reply = call(bus, object.bus_name, object.path, kAccessible, "GetInterfaces", nullptr, "(as)");
  if (!reply) return false;
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(as)", &iter);
  const gchar* name = nullptr;
  bool found = false;
  while (g_variant_iter_next(iter, "&s", &name)) found = found || std::string_view(name) == interface;
  g_variant_iter_free(iter);
  return found;
}

bool has_text(GDBusConnection* bus, const Object& object) { return has_interface(bus, object, kText); }

// A depth-first walk for toolkits that do not offer the collection interface; the states of
// an object's children are asked for at once. Where the toolkit says what is showing (the
// scope itself does), hidden parts (closed menus, other pages) are left out: nothing in them
// has the focus.
std::optional<Object> focused_text_by_walk(GDBusConnection* bus, const Object& scope) {
  const auto scope_state = call(bus, scope.bus_name, scope.path, kAccessible, "GetState", nullptr, "(au)");
  if (!scope_state) return std::nullopt;
  if (state_in(scope_state.get(), kStateFocused) && has_text(bus, scope)) return scope;
  const bool skip_hidden = state_in(scope_state.get(), kStateShowing);
  std::size_t budget = kWalkLimit;
  std::function<std::optional<Object>(const Object&)> visit = [&](const Object& parent) -> std::optional<Object> {
    auto children = children_of(bus, parent);
    if (children.size() > budget) children.resize(budget);
    budget -= children.size();
    std::vector<Request> requests;
    for (const auto& child : children) requests.push_back(state_request(child));
    const auto states = call_all(bus, requests);
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (states[i] && state_in(states[i].get(), kStateFocused) && has_text(bus, children[i])) return children[i];
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (!states[i] || (skip_hidden && !state_in(states[i].get(), kStateShowing))) continue;
      if (auto found = visit(children[i])) return found;
    }
    return std::nullopt;
  };
  return visit(scope);
}

std::optional<Object> focused_text(GDBusConnection* bus, const Object& scope) {
  if (auto searched = focused_text_by_collection(bus, scope)) return *searched;
  return focused_text_by_walk(bus, scope);
}

struct FocusSearch {
  std::optional<Object> focused;
  // The active window the focused object was found in, if it was found in one.
  std::optional<Object> window;
  bool window_active = false;
  bool window_content = false;
};

// The active window's focused object first: other windows of the application may keep
// a focused object of their own.
FocusSearch focused_text_in(GDBusConnection* bus, const Object& application) {
  FocusSearch search;
  const auto windows = windows_of(bus, application);
  search.window_content = windows.content;
  for (const auto& window : windows.active) {
    search.window_active = true;
    if ((search.focused = focused_text(bus, window))) {
      search.window = window;
      return search;
    }
  }
  search.focused = focused_text(bus, application);
  return search;
}

// For an application that has no active window yet: waits a while for one, watching only the
// windows' states, then searches again.
FocusSearch focused_text_once_active(GDBusConnection* bus, const Object& application) {
  const auto deadline = std::chrono::steady_clock::now() + kFocusReturnBound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kFocusPollPause);
    if (has_active_window(bus, application)) break;
  }
  return focused_text_in(bus, application);
}

// The number of selections of a text object and its first one, asked for at once.
struct Selections {
  std::optional<int> count;
  std::optional<std::pair<int, int>> first;
};

Selections selections_of(GDBusConnection* bus, const Object& object) {
  const auto replies =
      call_all(bus, {
                        {object.bus_name, object.path, kText, "GetNSelections", nullptr, "(i)"},
                        {object.bus_name, object.path, kText, "GetSelection", g_variant_new("(i)", 0), "(ii)"},
                    });
  Selections selections;
  if (const auto& count = replies[0]) {
    gint32 value = 0;
    g_variant_get(count.get(), "(i)", &value);
    selections.count = value;
  }
  if (const auto& range = replies[1]) {
    gint32 start = 0, end = 0;
    g_variant_get(range.get(), "(ii)", &start, &end);
    selections.first = std::pair{start, end};
  }
  return selections;
}

// The number of characters of a text object that is still alive.
std::optional<int> live_character_count(GDBusConnection* bus, const Object& object) {
  const auto replies = call_all(bus, {
                                         {object.bus_name, object.path, "org.freedesktop.DBus.Properties", "Get",
                                          g_variant_new("(ss)", kText, "CharacterCount"), "(v)"},
                                         state_request(object),
                                     });
  if (!replies[0] || !replies[1] || state_in(replies[1].get(), kStateDefunct)) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(replies[0].get(), "(v)", &value);
  VariantPtr held(value);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return std::nullopt;
  return g_variant_get_int32(value);
}

std::optional<int> selection_count(GDBusConnection* bus, const Object& object) {
  auto count = call(bus, object.bus_name, object.path, kText, "GetNSelections", nullptr, "(i)");
  if (!count) return std::nullopt;
  gint32 selections = 0;
  g_variant_get(count.get(), "(i)", &selections);
  return selections;
}

std::optional<std::pair<int, int>> first_selection(GDBusConnection* bus, const Object& object) {
  auto range = call(bus, object.bus_name, object.path, kText, "GetSelection", g_variant_new("(i)", 0), "(ii)");
  if (!range) return std::nullopt;
  gint32 start = 0, end = 0;
  g_variant_get(range.get(), "(ii)", &start, &end);
  return std::pair{start, end};
}

Request text_request(const Object& object, int start, int end) {
  return {object.bus_name, object.path, kText, "GetText", g_variant_new("(ii)", start, end), "(s)"};
}

std::optional<std::string> text_in(GVariant* reply) {
  if (!reply) return std::nullopt;
  const gchar* value = nullptr;
  g_variant_get(reply, "(&s)", &value);
  return std::string(value);
}

std::optional<std::string> text_between(GDBusConnection* bus, const Object& object, int start, int end) {
  return text_in(
      call(bus, object.bus_name, object.path, kText, "GetText", g_variant_new("(ii)", start, end), "(s)").get());
}

std::optional<std::string> accessibility_bus_address() {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return address;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return std::nullopt;
  auto reply = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)");
  g_object_unref(session);
  if (!reply) return std::nullopt;
  const gchar* address = nullptr;
  g_variant_get(reply.get(), "(&s)", &address);
  return std::string(address);
}

// Chromium keeps its windows' active state only while someone listens for their activation;
// without a listener none of its windows is ever active, and nothing names it as the
// application in front where the window system does not. No signal is sent to this
// connection: it subscribes to none. The registry may not have started yet this early.
void listen_for_activation(GDBusConnection* bus) {
  constexpr const char* kEvent = "window:activate";
  const auto register_event = [bus](GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kRegistry, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                                                  "RegisterEvent", args, G_VARIANT_TYPE("()"), G_DBUS_CALL_FLAGS_NONE,
                                                  kCallTimeoutMs, nullptr, &error);
    if (error) g_error_free(error);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  };
  if (register_event(g_variant_new("(s@ass)", kEvent, g_variant_new_strv(nullptr, 0), ""))) return;
  // Registries before 2.46 take the event alone.
  register_event(g_variant_new("(s)", kEvent));
}

}  // namespace

AtspiProbe::~AtspiProbe() {
  if (bus_) g_object_unref(bus_);
}

GDBusConnection* AtspiProbe::bus() {
  std::lock_guard lock(mutex_);
  if (bus_ && !g_dbus_connection_is_closed(bus_)) return g_object_ref(bus_);
  if (bus_) g_clear_object(&bus_);
  // Bus names belong to one connection to the bus.
  applications_.clear();
  const auto address = accessibility_bus_address();
  if (!address) return nullptr;
  bus_ = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus_) return nullptr;
  listen_for_activation(bus_);
  return g_object_ref(bus_);
}

std::optional<AtspiProbe::Application> AtspiProbe::application_of(GDBusConnection* connection, std::int64_t pid) {
  std::optional<Application> known;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = applications_.find(pid); found != applications_.end()) known = found->second;
  }
  // The bus never hands a unique name out twice: one that still belongs to the process is
  // still that application's connection.
  if (known && pid_of(connection, known->bus_name) == pid) return known;
  std::unordered_map<std::int64_t, Application> listed;
  for (auto& [owner, application] : applications_with_pids(connection)) {
    listed.try_emplace(owner, Application{std::move(application.bus_name), std::move(application.path)});
  }
  if (!listed.contains(pid)) {
    if (auto unlisted = unlisted_application(connection, pid)) {
      listed.try_emplace(pid, Application{std::move(unlisted->bus_name), std::move(unlisted->path)});
    }
  }
  std::optional<Application> found;
  if (const auto match = listed.find(pid); match != listed.end()) {
    match->second.toolkit = toolkit_of(connection, {match->second.bus_name, match->second.path});
    found = match->second;
  }
  std::lock_guard lock(mutex_);
  applications_ = std::move(listed);
  return found;
}

// Nothing found: the application is listed afresh next time, in case its bus name went away
// in the meantime.
void AtspiProbe::connect_ahead(std::shared_ptr<AtspiProbe> probe) {
  try {
    std::thread([probe = std::move(probe)] {
      if (GDBusConnection* connection = probe->bus()) g_object_unref(connection);
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the first capture connects by itself.
  }
}

platform::AxSelection AtspiProbe::forget(std::int64_t pid) {
  std::lock_guard lock(mutex_);
  applications_.erase(pid);
  if (last_focused_ && last_focused_->pid == pid) last_focused_.reset();
  return platform::AxSelection::unavailable();
}

std::optional<AtspiProbe::FocusedText> AtspiProbe::still_focused(GDBusConnection* connection, std::int64_t pid) {
  std::optional<FocusedText> known;
  {
    std::lock_guard lock(mutex_);
    known = last_focused_;
  }
  if (!known || known->pid != pid) return std::nullopt;
  // Whatever object has the focus in the application's active window is the one to read, so
  // these two states are all that the search would find out again.
  const auto states = call_all(connection, {state_request({known->bus_name, known->window}),
                                            state_request({known->bus_name, known->path})});
  if (!states[0] || !state_in(states[0].get(), kStateActive)) return std::nullopt;
  if (!states[1] || !state_in(states[1].get(), kStateFocused) || state_in(states[1].get(), kStateDefunct)) {
    return std::nullopt;
  }
  return known;
}

std::optional<AtspiProbe::FocusedText> AtspiProbe::search_focused(GDBusConnection* connection, std::int64_t pid) {
  const auto found_application = application_of(connection, pid);
  if (!found_application) return std::nullopt;
  const Object application{found_application->bus_name, found_application->path};
  auto search = focused_text_in(connection, application);
  // Only a window with something in it can take the focus back.
  if (!search.focused && !search.window_active && search.window_content) {
    search = focused_text_once_active(connection, application);
  }
  if (!search.focused) return std::nullopt;
  FocusedText found{pid, search.focused->bus_name, search.window ? search.window->path : "", search.focused->path,
                    found_application->toolkit};
  std::lock_guard lock(mutex_);
  if (search.window) {
    last_focused_ = found;
  } else {
    last_focused_.reset();
  }
  return found;
}

platform::AxSelection AtspiProbe::focused_selection(std::int64_t pid) {
  {
    // What an earlier probe found is no longer what the user selected: a capture that does not
    // find it here must not select it again for the paste.
    std::lock_guard lock(mutex_);
    last_found_.reset();
  }
  GDBusConnection* connection = bus();
  if (!connection) return platform::AxSelection::unavailable();
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> held(connection, g_object_unref);
  // The object that had the focus last time may have been taken out of the page while the
  // browser still calls it focused: one that gives no answer to believe is searched for again.
  if (const auto known = still_focused(connection, pid)) {
    auto answer = selection_in(connection, *known);
    if (answer.kind != platform::AxSelection::Kind::Unavailable) return answer;
    forget_focus(pid);
  }
  const auto found = search_focused(connection, pid);
  if (!found) return forget(pid);
  auto answer = selection_in(connection, *found);
  if (answer.kind == platform::AxSelection::Kind::Unavailable) forget_focus(pid);
  return answer;
}

void AtspiProbe::forget_focus(std::int64_t pid) {
  std::lock_guard lock(mutex_);
  if (last_focused_ && last_focused_->pid == pid) last_focused_.reset();
}

platform::AxSelection AtspiProbe::selection_in(GDBusConnection* connection, const FocusedText& found) {
  const Object focused{found.bus_name, found.path};
  const auto selections = selections_of(connection, focused);
  if (!selections.count) return forget(found.pid);
  if (*selections.count < 1) {
    if (!believes_empty_selection(found.toolkit)) return platform::AxSelection::unavailable();
    // Nothing selected is only believed of an object that shows some text and is still alive.
    const auto characters = live_character_count(connection, focused);
    if (!characters) return forget(found.pid);
    return platform::AxSelection::of_text_object(*characters, std::nullopt);
  }
  const auto range = selections.first;
  if (!range) return forget(found.pid);
  // Chromium's offsets are read against its whole text, which comes in the same round trip;
  // -1 is the end of the text.
  const bool chromium = found.toolkit == Toolkit::Chromium;
  std::vector<Request> requests{text_request(focused, range->first, range->second)};
  if (chromium) requests.push_back(text_request(focused, 0, -1));
  const auto replies = call_all(connection, requests);
  auto text = text_in(replies[0].get());
  if (!text) return forget(found.pid);
  std::optional<std::string> answered = *text;
  if (chromium) {
    const auto whole = text_in(replies[1].get());
    answered = whole ? chromium_selected(*whole, range->first, range->second) : std::nullopt;
  }
  auto typed = answered ? selected_as_typed(found.toolkit, *answered) : std::nullopt;
  if (!typed) return platform::AxSelection::unavailable();
  {
    std::lock_guard lock(mutex_);
    last_found_ = FoundSelection{found.pid, focused.bus_name, focused.path, range->first, range->second,
                                 std::move(*text), found.toolkit};
  }
  return platform::AxSelection::of(std::move(*typed));
}

void AtspiProbe::reselect(std::int64_t pid) {
  std::optional<FoundSelection> found;
  {
    std::lock_guard lock(mutex_);
    found = last_found_;
  }
  if (!found || found->pid != pid) return;
  GDBusConnection* connection = bus();
  if (!connection) return;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> held(connection, g_object_unref);
  const Object object{found->bus_name, found->path};
  // Only the very text that was captured, where it was: anything else is the user's edit.
  if (text_between(connection, object, found->start, found->end) != found->text) return;
  const auto count = selection_count(connection, object);
  if (!count) return;
  if (*count >= 1 && first_selection(connection, object) == std::pair{found->start, found->end}) return;
  if (*count >= 1) {
    call(connection, object.bus_name, object.path, kText, "SetSelection",
         g_variant_new("(iii)", 0, found->start, found->end), "(b)");
  } else {
    call(connection, object.bus_name, object.path, kText, "AddSelection",
         g_variant_new("(ii)", found->start, found->end), "(b)");
  }
}

std::optional<AtspiProbe::FoundSelection> AtspiProbe::found_unchanged(GDBusConnection* connection, std::int64_t pid) {
  std::optional<FoundSelection> found;
  {
    std::lock_guard lock(mutex_);
    found = last_found_;
  }
  if (!found || found->pid != pid) return std::nullopt;
  const Object object{found->bus_name, found->path};
  // Only the very text that was captured, where it was: anything else is the user's edit.
  if (text_between(connection, object, found->start, found->end) != found->text) return std::nullopt;
  return found;
}

bool AtspiProbe::can_replace(std::int64_t pid) {
  GDBusConnection* connection = bus();
  if (!connection) return false;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> held(connection, g_object_unref);
  const auto found = found_unchanged(connection, pid);
  if (!found || !replaces_exactly(found->toolkit)) return false;
  const Object object{found->bus_name, found->path};
  return has_interface(connection, object, kEditableText) && has_state(connection, object, kStateEditable) &&
         !has_state(connection, object, kStateDefunct);
}

platform::SelectionProbe::Replacement AtspiProbe::replace_found(std::int64_t pid, const std::string& text,
                                                                 std::chrono::milliseconds bound) {
  GDBusConnection* connection = bus();
  if (!connection) return Replacement::NotReplaceable;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> held(connection, g_object_unref);
  const auto found = found_unchanged(connection, pid);
  if (!found || !replaces_exactly(found->toolkit)) return Replacement::NotReplaceable;
  const Object object{found->bus_name, found->path};
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!has_state(connection, object, kStateFocused)) {
    if (std::chrono::steady_clock::now() >= deadline) return Replacement::NotFocused;
    std::this_thread::sleep_for(kFocusRetryPause);
  }
  auto deleted = call(connection, object.bus_name, object.path, kEditableText, "DeleteText",
                      g_variant_new("(ii)", found->start, found->end), "(b)");
  if (!deleted) return Replacement::NotReplaceable;
  // GTK counts the length in bytes, other toolkits in characters; the byte count is never
  // shorter than the text, so both insert all of it.
  auto inserted = call(connection, object.bus_name, object.path, kEditableText, "InsertText",
                       g_variant_new("(isi)", found->start, text.c_str(), static_cast<gint32>(text.size())), "(b)");
  if (!inserted) return Replacement::NotReplaceable;
  {
    std::lock_guard lock(mutex_);
    last_found_.reset();
  }
  const auto characters = static_cast<gint32>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
  call(connection, object.bus_name, object.path, kText, "SetCaretOffset",
       g_variant_new("(i)", found->start + characters), "(b)");
  return Replacement::Replaced;
}

bool AtspiProbe::wait_until_active(std::int64_t pid, std::chrono::milliseconds bound) {
  GDBusConnection* connection = bus();
  if (!connection) return false;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> held(connection, g_object_unref);
  const auto found_application = application_of(connection, pid);
  if (!found_application) return false;
  const Object application{found_application->bus_name, found_application->path};
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!has_active_window(connection, application)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kFocusRetryPause);
  }
  return true;
}

std::optional<std::int64_t> AtspiProbe::active_application(std::int64_t own_pid) {
  GDBusConnection* connection = bus();
  if (!connection) return std::nullopt;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> held(connection, g_object_unref);
  const auto listed = applications(connection);
  for (const auto& [pid, application] : with_pids(connection, listed)) {
    if (pid != own_pid && has_active_window(connection, application)) return pid;
  }
  // Connections that serve nothing may take the whole call timeout: all asked at once.
  std::vector<std::pair<std::int64_t, Object>> others;
  for (auto& [pid, root] : unlisted_roots(connection, listed)) {
    if (pid != own_pid) others.emplace_back(pid, std::move(root));
  }
  return first_with_active_window(connection, others);
}

bool AtspiProbe::bus_available() { return accessibility_bus_address().has_value(); }

bool AtspiProbe::enable_accessibility() {
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return false;
  auto reply = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                    g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), "()");
  g_object_unref(session);
  return reply != nullptr;
}

}  // namespace quillet::linux_backend
