// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/dispatcher.hpp"
#include "core/outcome.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// Transforms asked for from outside the panel (the command line, editors over D-Bus). The
// panel page already holds the engine, configuration and keys, so it runs them: the core
// hands each request to the page as an event and relays what the page reports back. The page
// announces when it can take requests; until then they wait here, in order. Main thread only.

// A text longer than this is refused before it reaches the page.
inline constexpr std::size_t kMaxScriptInputBytes = 1 << 20;

inline constexpr std::string_view kScriptRunEvent = "quillet://script-run";
inline constexpr std::string_view kScriptListEvent = "quillet://script-list";
inline constexpr std::string_view kScriptCancelEvent = "quillet://script-cancel";
inline constexpr std::string_view kScriptAnswerEvent = "quillet://script-answer";

// Why a text cannot be transformed (empty, too long), or nothing when it can.
std::optional<std::string> script_text_problem(std::string_view text);

struct ScriptRequest {
  std::optional<std::string> template_id;  // the configured default when absent
  std::string text;
  std::optional<std::string> model;  // "provider/model"
  bool allow_commands = false;
  // The caller can put a question to its user (an assist step's command, a flagged command).
  bool interactive = false;
};

enum class ScriptFailure {
  invalid_request,  // nothing ran: unknown template, bad model, no text
  failed,           // the run failed
  cancelled,
};

class ScriptRunObserver {
 public:
  virtual ~ScriptRunObserver() = default;
  virtual void chunk(const std::string& text) = 0;
  // kind is "assist" or "danger"; the answer goes to ScriptRuns::answer.
  virtual void question(const std::string& kind, const std::string& command, const std::string& warning) = 0;
  virtual void finished(const std::string& result) = 0;
  virtual void failed(ScriptFailure why, const std::string& message) = 0;
};

struct TemplateRow {
  std::string id;
  std::string name;
  std::string kind;
};

using TemplatesReply = std::function<void(std::optional<std::vector<TemplateRow>> rows, const std::string& error)>;

// The id of a started run, or why it was refused before it started.
struct ScriptStart {
  std::uint64_t id = 0;
  std::string refusal;
};

class ScriptRuns {
 public:
  using PageSend = std::function<void(std::string_view event, const Json& payload)>;

  explicit ScriptRuns(PageSend send) : send_(std::move(send)) {}

  // `owner` names the caller; only the owner may cancel or answer the run.
  ScriptStart start(ScriptRequest request, std::string owner, std::unique_ptr<ScriptRunObserver> observer);
  void list_templates(std::string owner, TemplatesReply reply);
  // False when the run is not the owner's (or already over).
  bool cancel(std::uint64_t id, std::string_view owner);
  // False when the run is not the owner's or asked nothing.
  bool answer(std::uint64_t id, std::string_view owner, bool yes);
  // The caller left: its runs are cancelled.
  void owner_gone(std::string_view owner);

  // The page's commands: it can take requests (again, after a reload), and what a run did.
  void page_ready();
  Outcome report(const std::string& run_id, const Json& event);
  void add_commands(Dispatcher& dispatcher);

 private:
  struct Run {
    std::string owner;
    std::unique_ptr<ScriptRunObserver> observer;
    TemplatesReply templates;
    bool asking = false;
  };
  struct Queued {
    std::uint64_t id;
    std::string event;
    Json payload;
  };

  std::uint64_t add(Run run, std::string_view event, Json payload);
  void send(std::uint64_t id, std::string_view event, Json payload);
  void end_all(const std::string& message);

  PageSend send_;
  bool page_ready_ = false;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Run> runs_;
  std::vector<Queued> queued_;
};

}  // namespace quillet
