// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A desktop portal on a private test bus that implements the parts of the documented
// GlobalShortcuts and RemoteDesktop interfaces Quillet uses: requests answered through the
// Response signal of their Request object, sessions that can be closed, the Activated and
// ShortcutsChanged signals. It runs on a thread of its own, as the real portal is a process
// of its own. Beside it, where asked, KDE's global shortcut registry (kglobalaccel) with the
// calls Quillet makes of it.

#include <gio/gio.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillet::testing {

class FakePortal {
 public:
  struct Options {
    bool shortcuts = true;
    bool remote_desktop = true;
    // KDE Plasma 5.27: the shortcuts named in CreateSession's options are bound; BindShortcuts
    // binds nothing.
    bool binds_at_create = false;
    // KDE's shortcut registry: the live component of the session named "quillet_hotkey", and
    // an earlier run's component with the same shortcut, no longer live.
    bool kde_registry = false;
  };

  static constexpr int kRegistryFirstKey = 0x06000020;  // Ctrl+Shift+Space in Qt's codes

  // What the portal's dialogs answer: 0 granted, 1 the user cancelled. The binding dialogs
  // answer in turn, then grant.
  std::deque<guint32> bind_answers;
  guint32 start_answer = 0;
  // The remote-desktop dialog stays up until `answer_held_dialog`: the user takes their time.
  bool hold_start_dialog = false;
  std::string trigger_description = "Ctrl+Shift+Space";
  std::string restore_token = "token-1";

  FakePortal(const std::string& address, Options options) : options_(options) {
    context_ = g_main_context_new();
    std::mutex ready_mutex;
    std::condition_variable ready;
    bool started = false;
    thread_ = std::thread([&, address] {
      g_main_context_push_thread_default(context_);
      bus_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      export_portal();
      loop_ = g_main_loop_new(context_, FALSE);
      {
        std::lock_guard lock(ready_mutex);
        started = true;
      }
      ready.notify_all();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock(ready_mutex);
    ready.wait(lock, [&] { return started; });
  }

  ~FakePortal() {
    run_here([this] {
      for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
      for (const auto& [path, id] : session_objects_) g_dbus_connection_unregister_object(bus_, id);
      g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_main_loop_quit(loop_);
    });
    thread_.join();
    g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_dbus_node_info_unref(node_);
    g_dbus_node_info_unref(session_node_);
    if (registry_node_) g_dbus_node_info_unref(registry_node_);
  }

  // What the clients asked for, in order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> preferred_triggers() const {
    std::lock_guard lock(mutex_);
    return preferred_triggers_;
  }
  std::vector<std::string> restore_tokens_received() const {
    std::lock_guard lock(mutex_);
    return restore_tokens_received_;
  }
  std::vector<std::pair<int, bool>> keys() const {
    std::lock_guard lock(mutex_);
    return keys_;
  }
  std::vector<std::string> closed_sessions() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // The key the registry holds for `component`'s shortcut; 0 for none.
  int registry_key(const std::string& component) const {
    std::lock_guard lock(mutex_);
    const auto it = registry_keys_.find(component);
    return it == registry_keys_.end() ? kRegistryFirstKey : it->second;
  }
  // Keys of other applications' shortcuts, which the registry gives no one else.
  void take_registry_key(int key) {
    std::lock_guard lock(mutex_);
    registry_taken_.insert(key);
  }
  std::string last_shortcut_session() const {
    std::lock_guard lock(mutex_);
    return last_shortcut_session_;
  }

  // The user answers the remote-desktop dialog held up by `hold_start_dialog`.
  void answer_held_dialog() {
    run_here([this] { answer_held_dialog_here(); });
  }

  // The user pressed the bound shortcut `id` of `session`.
  void activate(const std::string& session, const std::string& id) {
    run_here([=, this] {
      g_dbus_connection_emit_signal(bus_, nullptr, kPath, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                    g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), guint64{1}, empty()),
                                    nullptr);
    });
  }

  // The user changed the shortcut's trigger in the desktop's settings.
  void change_trigger(const std::string& session, const std::string& description) {
    run_here([=, this] {
      g_dbus_connection_emit_signal(bus_, nullptr, kPath, "org.freedesktop.portal.GlobalShortcuts",
                                    "ShortcutsChanged",
                                    g_variant_new("(o@a(sa{sv}))", session.c_str(), shortcuts("show-panel", description)),
                                    nullptr);
    });
  }

 private:
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";

  static GVariant* empty() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

  static GVariant* shortcuts(const std::string& id, const std::string& description) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "description", g_variant_new_string("Show the Quillet panel"));
    g_variant_builder_add(&options, "{sv}", "trigger_description", g_variant_new_string(description.c_str()));
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&list, "(sa{sv})", id.c_str(), &options);
    return g_variant_builder_end(&list);
  }

  static std::string escaped_sender(const gchar* sender) {
    std::string name = sender + 1;
    for (char& c : name) {
      if (c == '.') c = '_';
    }
    return name;
  }

  static std::string lookup(GVariant* options, const char* key) {
    const gchar* value = nullptr;
    return g_variant_lookup(options, key, "&s", &value) ? value : "";
  }

  template <typename F>
  void run_here(F work) {
    std::mutex done_mutex;
    std::condition_variable done;
    bool finished = false;
    auto* job = new std::function<void()>([&] {
      work();
      std::lock_guard lock(done_mutex);
      finished = true;
      done.notify_all();
    });
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    std::unique_lock lock(done_mutex);
    done.wait(lock, [&] { return finished; });
  }

  void export_portal() {
    std::string xml = "<node>";
    if (options_.shortcuts) {
      xml += R"xml(<interface name="org.freedesktop.portal.GlobalShortcuts">
        <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
        <method name="ListShortcuts"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
          <arg type="o" direction="out"/></method>
        <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
          <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
        <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
        <signal name="ShortcutsChanged"><arg type="o"/><arg type="a(sa{sv})"/></signal>
        <property name="version" type="u" access="read"/></interface>)xml";
    }
    if (options_.remote_desktop) {
      xml += R"xml(<interface name="org.freedesktop.portal.RemoteDesktop">
        <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
        <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
          <arg type="o" direction="out"/></method>
        <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/>
          <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
        <method name="NotifyKeyboardKeycode"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
          <arg type="i" direction="in"/><arg type="u" direction="in"/></method>
        <property name="version" type="u" access="read"/></interface>)xml";
    }
    xml += "</node>";
    node_ = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
    static const GDBusInterfaceVTable vtable{on_call, on_get_property, nullptr, {}};
    for (GDBusInterfaceInfo** info = node_->interfaces; info && *info; ++info) {
      registrations_.push_back(g_dbus_connection_register_object(bus_, kPath, *info, &vtable, this, nullptr, nullptr));
    }
    if (options_.kde_registry) export_registry();
    session_node_ = g_dbus_node_info_new_for_xml(
        R"(<node><interface name="org.freedesktop.portal.Session"><method name="Close"/></interface></node>)", nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (owned) g_variant_unref(owned);
  }

  void export_registry() {
    registry_node_ = g_dbus_node_info_new_for_xml(R"xml(<node>
      <interface name="org.kde.KGlobalAccel">
        <method name="allComponents"><arg type="ao" direction="out"/></method>
        <method name="setForeignShortcutKeys"><arg type="as" direction="in"/><arg type="a(ai)" direction="in"/></method>
        <method name="shortcutKeys"><arg type="as" direction="in"/><arg type="a(ai)" direction="out"/></method>
      </interface>
      <interface name="org.kde.kglobalaccel.Component">
        <method name="isActive"><arg type="b" direction="out"/></method>
        <method name="allShortcutInfos"><arg type="a(ssssssaiai)" direction="out"/></method>
      </interface></node>)xml",
                                                  nullptr);
    static const GDBusInterfaceVTable registry{on_registry_call, nullptr, nullptr, {}};
    registrations_.push_back(g_dbus_connection_register_object(bus_, "/kglobalaccel", registry_node_->interfaces[0],
                                                               &registry, this, nullptr, nullptr));
    static const GDBusInterfaceVTable component{on_component_call, nullptr, nullptr, {}};
    for (const char* name : {"earlier_run", "quillet_hotkey"}) {
      auto* data = new std::pair<FakePortal*, std::string>(this, name);
      registrations_.push_back(g_dbus_connection_register_object(
          bus_, (std::string("/component/") + name).c_str(), registry_node_->interfaces[1], &component, data,
          [](gpointer p) { delete static_cast<std::pair<FakePortal*, std::string>*>(p); }, nullptr));
    }
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.kglobalaccel", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
  }

  static void on_registry_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    self->record(std::string("KGlobalAccel.") + method);
    if (std::string_view(method) == "allComponents") {
      const gchar* paths[] = {"/component/earlier_run", "/component/quillet_hotkey"};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao)", g_variant_new_objv(paths, 2)));
      return;
    }
    GVariant* action = g_variant_get_child_value(parameters, 0);
    const gchar* component = nullptr;
    g_variant_get_child(action, 0, "&s", &component);
    std::lock_guard lock(self->mutex_);
    if (std::string_view(method) == "setForeignShortcutKeys") {
      GVariant* sequences = g_variant_get_child_value(parameters, 1);
      gint32 key = 0;
      GVariantIter* chords = nullptr;
      if (g_variant_n_children(sequences) > 0) {
        g_variant_get_child(sequences, 0, "(ai)", &chords);
        g_variant_iter_next(chords, "i", &key);
        g_variant_iter_free(chords);
      }
      // Like KDE's registry, it drops a key another shortcut holds.
      self->registry_keys_[component] = self->registry_taken_.contains(key) ? 0 : key;
      g_variant_unref(sequences);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ai))", self->key_list(component)));
    }
    g_variant_unref(action);
  }

  static void on_component_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* owner = static_cast<std::pair<FakePortal*, std::string>*>(data);
    FakePortal* self = owner->first;
    const std::string& component = owner->second;
    std::lock_guard lock(self->mutex_);
    if (std::string_view(method) == "isActive") {
      const bool live = component == "quillet_hotkey" &&
                        self->last_shortcut_session_.ends_with("/quillet_hotkey") &&
                        self->session_objects_.contains(self->last_shortcut_session_);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", live));
      return;
    }
    GVariantBuilder infos;
    g_variant_builder_init(&infos, G_VARIANT_TYPE("a(ssssssaiai)"));
    const int key = self->registry_keys_.contains(component) ? self->registry_keys_[component] : kRegistryFirstKey;
    g_variant_builder_add_parsed(&infos, "('show-panel', 'Show the Quillet panel', %s, %s, 'default', 'Default Context', [%i], [%i])",
                                 component.c_str(), component.c_str(), key, kRegistryFirstKey);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ssssssaiai))", g_variant_builder_end(&infos)));
  }

  // Under the lock.
  GVariant* key_list(const std::string& component) {
    const int key = registry_keys_.contains(component) ? registry_keys_[component] : kRegistryFirstKey;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(ai)"));
    if (key != 0) g_variant_builder_add_parsed(&list, "([%i, 0, 0, 0],)", key);
    return g_variant_builder_end(&list);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                   gpointer) {
    return g_variant_new_uint32(1);
  }

  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  // Answers a request: its handle now, the user's answer through Response.
  void respond(GDBusMethodInvocation* invocation, const gchar* sender, GVariant* options, guint32 code,
               GVariant* results, bool held = false) {
    const std::string handle = std::string(kPath) + "/request/" + escaped_sender(sender) + "/" +
                               lookup(options, "handle_token");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    std::shared_ptr<GVariant> response(g_variant_ref_sink(g_variant_new("(u@a{sv})", code, results)),
                                       g_variant_unref);
    held_answer_ = [this, to = std::string(sender), handle, response] {
      g_dbus_connection_emit_signal(bus_, to.c_str(), handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                    response.get(), nullptr);
    };
    if (!held) answer_held_dialog_here();
  }

  void answer_held_dialog_here() {
    if (held_answer_) held_answer_();
    held_answer_ = nullptr;
  }

  std::string open_session(const gchar* sender, GVariant* options) {
    const std::string session = std::string(kPath) + "/session/" + escaped_sender(sender) + "/" +
                                lookup(options, "session_handle_token");
    static const GDBusInterfaceVTable vtable{on_session_call, nullptr, nullptr, {}};
    auto* data = new std::pair<FakePortal*, std::string>(this, session);
    const guint id = g_dbus_connection_register_object(
        bus_, session.c_str(), session_node_->interfaces[0], &vtable, data,
        [](gpointer p) { delete static_cast<std::pair<FakePortal*, std::string>*>(p); }, nullptr);
    std::lock_guard lock(mutex_);
    session_objects_[session] = id;
    return session;
  }

  static void on_session_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                              GDBusMethodInvocation* invocation, gpointer data) {
    auto* session = static_cast<std::pair<FakePortal*, std::string>*>(data);
    FakePortal* self = session->first;
    guint object = 0;
    {
      // A closed session holds no shortcuts, and its name may be used again.
      std::lock_guard lock(self->mutex_);
      self->closed_.push_back(session->second);
      self->bound_.erase(session->second);
      object = self->session_objects_[session->second];
      self->session_objects_.erase(session->second);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_dbus_connection_unregister_object(self->bus_, object);
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar* interface, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    const std::string name = std::string(g_strrstr(interface, ".") + 1) + "." + method;
    self->record(name);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (std::string_view(method) == "CreateSession") {
      GVariant* options = g_variant_get_child_value(parameters, 0);
      const auto session = self->open_session(sender, options);
      if (std::string_view(interface).ends_with("GlobalShortcuts")) {
        std::lock_guard lock(self->mutex_);
        self->last_shortcut_session_ = session;
        GVariant* named = nullptr;
        if (self->options_.binds_at_create && g_variant_lookup(options, "shortcuts", "@a(sa{sv})", &named)) {
          GVariantIter iter;
          g_variant_iter_init(&iter, named);
          const gchar* id = nullptr;
          GVariant* shortcut = nullptr;
          while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &shortcut)) {
            self->bound_[session] = id;
            self->preferred_triggers_.push_back(lookup(shortcut, "preferred_trigger"));
            g_variant_unref(shortcut);
          }
          g_variant_unref(named);
        }
      }
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
      self->respond(invocation, sender, options, 0, g_variant_builder_end(&results));
      g_variant_unref(options);
    } else if (std::string_view(method) == "ListShortcuts") {
      const gchar* session = nullptr;
      GVariant* options = nullptr;
      g_variant_get(parameters, "(&o@a{sv})", &session, &options);
      std::string bound_id;
      {
        std::lock_guard lock(self->mutex_);
        if (auto it = self->bound_.find(session); it != self->bound_.end()) bound_id = it->second;
      }
      g_variant_builder_add(&results, "{sv}", "shortcuts",
                            bound_id.empty() ? g_variant_new_array(G_VARIANT_TYPE("(sa{sv})"), nullptr, 0)
                                             : shortcuts(bound_id, self->trigger_description));
      self->respond(invocation, sender, options, 0, g_variant_builder_end(&results));
      g_variant_unref(options);
    } else if (std::string_view(method) == "BindShortcuts") {
      const gchar* session = nullptr;
      g_variant_get_child(parameters, 0, "&o", &session);
      GVariant* list = g_variant_get_child_value(parameters, 1);
      GVariant* options = g_variant_get_child_value(parameters, 3);
      GVariantIter iter;
      g_variant_iter_init(&iter, list);
      const gchar* id = nullptr;
      GVariant* shortcut = nullptr;
      std::string bound_id;
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &shortcut)) {
        bound_id = id;
        std::lock_guard lock(self->mutex_);
        self->preferred_triggers_.push_back(lookup(shortcut, "preferred_trigger"));
        g_variant_unref(shortcut);
      }
      guint32 answer = 0;
      {
        std::lock_guard lock(self->mutex_);
        if (!self->bind_answers.empty()) {
          answer = self->bind_answers.front();
          self->bind_answers.pop_front();
        }
      }
      if (answer == 0 && self->options_.binds_at_create) {
        g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_new_array(G_VARIANT_TYPE("(sa{sv})"), nullptr, 0));
      } else if (answer == 0) {
        g_variant_builder_add(&results, "{sv}", "shortcuts", shortcuts(bound_id, self->trigger_description));
        std::lock_guard lock(self->mutex_);
        self->bound_[session] = bound_id;
      }
      self->respond(invocation, sender, options, answer, g_variant_builder_end(&results));
      g_variant_unref(options);
      g_variant_unref(list);
    } else if (std::string_view(method) == "SelectDevices") {
      GVariant* options = g_variant_get_child_value(parameters, 1);
      {
        std::lock_guard lock(self->mutex_);
        self->restore_tokens_received_.push_back(lookup(options, "restore_token"));
      }
      self->respond(invocation, sender, options, 0, g_variant_builder_end(&results));
      g_variant_unref(options);
    } else if (std::string_view(method) == "Start") {
      GVariant* options = g_variant_get_child_value(parameters, 2);
      if (self->start_answer == 0) {
        g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(1));
        g_variant_builder_add(&results, "{sv}", "restore_token", g_variant_new_string(self->restore_token.c_str()));
      }
      self->respond(invocation, sender, options, self->start_answer, g_variant_builder_end(&results),
                    self->hold_start_dialog);
      g_variant_unref(options);
    } else if (std::string_view(method) == "NotifyKeyboardKeycode") {
      gint32 keycode = 0;
      guint32 state = 0;
      g_variant_get(parameters, "(&oa{sv}iu)", nullptr, nullptr, &keycode, &state);
      {
        std::lock_guard lock(self->mutex_);
        self->keys_.emplace_back(keycode, state == 1);
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
      g_variant_builder_clear(&results);
    }
  }

  Options options_;
  // The answer to the last request, until it is sent.
  std::function<void()> held_answer_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  GDBusNodeInfo* session_node_ = nullptr;
  GDBusNodeInfo* registry_node_ = nullptr;
  std::vector<guint> registrations_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> preferred_triggers_;
  std::vector<std::string> restore_tokens_received_;
  std::vector<std::pair<int, bool>> keys_;
  std::vector<std::string> closed_;
  std::string last_shortcut_session_;
  std::map<std::string, std::string> bound_;  // session → the shortcut id bound in it
  std::map<std::string, guint> session_objects_;  // open session → its registration
  std::map<std::string, int> registry_keys_;  // component → its shortcut's key, once changed
  std::set<int> registry_taken_;
};

}  // namespace quillet::testing
