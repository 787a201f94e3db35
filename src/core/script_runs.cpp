// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/script_runs.hpp"

#include <algorithm>
#include <charconv>

namespace quillet {

namespace {

constexpr std::string_view kNoText = "There is no text to transform.";
constexpr std::string_view kPageReloaded = "The panel page was reloaded while this transform ran — try again.";
constexpr std::string_view kCancelled = "Cancelled";

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

std::string too_long_message() {
  return "The text is too long — Quillet transforms at most " + std::to_string(kMaxScriptInputBytes / 1024) +
         " KiB at a time.";
}

std::optional<std::uint64_t> parse_id(const std::string& text) {
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

std::string string_field(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

ScriptFailure failure_of(std::string_view reason) {
  if (reason == "invalid") return ScriptFailure::invalid_request;
  if (reason == "cancelled") return ScriptFailure::cancelled;
  return ScriptFailure::failed;
}

std::optional<std::vector<TemplateRow>> template_rows(const Json& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<TemplateRow> rows;
  for (const Json& item : list) {
    if (!item.is_object()) return std::nullopt;
    rows.push_back({string_field(item, "id"), string_field(item, "name"), string_field(item, "kind")});
  }
  return rows;
}

}  // namespace

std::optional<std::string> script_text_problem(std::string_view text) {
  if (blank(text)) return std::string(kNoText);
  if (text.size() > kMaxScriptInputBytes) return too_long_message();
  return std::nullopt;
}

ScriptStart ScriptRuns::start(ScriptRequest request, std::string owner, std::unique_ptr<ScriptRunObserver> observer) {
  if (auto problem = script_text_problem(request.text)) return {0, std::move(*problem)};
  Json payload{{"templateId", request.template_id ? Json(*request.template_id) : Json(nullptr)},
               {"text", std::move(request.text)},
               {"model", request.model ? Json(*request.model) : Json(nullptr)},
               {"allowCommands", request.allow_commands},
               {"interactive", request.interactive}};
  return {add(Run{std::move(owner), std::move(observer), nullptr}, kScriptRunEvent, std::move(payload)), {}};
}

void ScriptRuns::list_templates(std::string owner, TemplatesReply reply) {
  add(Run{std::move(owner), nullptr, std::move(reply)}, kScriptListEvent, Json::object());
}

std::uint64_t ScriptRuns::add(Run run, std::string_view event, Json payload) {
  const std::uint64_t id = next_id_++;
  runs_.emplace(id, std::move(run));
  send(id, event, std::move(payload));
  return id;
}

void ScriptRuns::send(std::uint64_t id, std::string_view event, Json payload) {
  payload["id"] = std::to_string(id);
  if (page_ready_) {
    send_(event, payload);
  } else {
    queued_.push_back({id, std::string(event), std::move(payload)});
  }
}

bool ScriptRuns::cancel(std::uint64_t id, std::string_view owner) {
  const auto it = runs_.find(id);
  if (it == runs_.end() || it->second.owner != owner) return false;
  const Run run = std::move(it->second);
  runs_.erase(it);
  const auto was_queued = std::erase_if(queued_, [id](const Queued& queued) { return queued.id == id; }) > 0;
  if (!was_queued) send(id, kScriptCancelEvent, Json::object());
  if (run.observer) run.observer->failed(ScriptFailure::cancelled, std::string(kCancelled));
  if (run.templates) run.templates(std::nullopt, std::string(kCancelled));
  return true;
}

bool ScriptRuns::answer(std::uint64_t id, std::string_view owner, bool yes) {
  const auto it = runs_.find(id);
  if (it == runs_.end() || it->second.owner != owner || !it->second.asking) return false;
  it->second.asking = false;
  send(id, kScriptAnswerEvent, Json{{"yes", yes}});
  return true;
}

void ScriptRuns::owner_gone(std::string_view owner) {
  std::vector<std::uint64_t> theirs;
  for (const auto& [id, run] : runs_) {
    if (run.owner == owner) theirs.push_back(id);
  }
  for (const auto id : theirs) cancel(id, owner);
}

void ScriptRuns::page_ready() {
  // A page that announces itself again was reloaded: what it was running is gone with it.
  if (page_ready_) end_all(std::string(kPageReloaded));
  page_ready_ = true;
  auto queued = std::move(queued_);
  queued_.clear();
  for (auto& message : queued) send_(message.event, message.payload);
}

void ScriptRuns::end_all(const std::string& message) {
  std::erase_if(runs_, [this, &message](auto& entry) {
    const bool queued = std::any_of(queued_.begin(), queued_.end(), [&entry](const Queued& q) { return q.id == entry.first; });
    if (queued) return false;
    if (entry.second.observer) entry.second.observer->failed(ScriptFailure::failed, message);
    if (entry.second.templates) entry.second.templates(std::nullopt, message);
    return true;
  });
}

Outcome ScriptRuns::report(const std::string& run_id, const Json& report) {
  const auto id = parse_id(run_id);
  if (!id || !report.is_object()) return Outcome::failure("script_report needs a run id and an event object");
  const Json* event = &report;
  const auto it = runs_.find(*id);
  // A run cancelled meanwhile reports into the void.
  if (it == runs_.end()) return Outcome::success();
  Run& run = it->second;
  const std::string type = string_field(*event, "type");
  if (run.templates) {
    auto rows = type == "templates" ? template_rows(event->value("templates", Json())) : std::nullopt;
    const std::string error = rows ? std::string() : string_field(*event, "message");
    auto reply = std::move(run.templates);
    runs_.erase(it);
    reply(std::move(rows), error.empty() && !rows ? "the panel page sent no template list" : error);
    return Outcome::success();
  }
  if (type == "chunk") {
    run.observer->chunk(string_field(*event, "text"));
  } else if (type == "question") {
    run.asking = true;
    run.observer->question(string_field(*event, "kind"), string_field(*event, "command"), string_field(*event, "warning"));
  } else if (type == "done" || type == "error") {
    const Run ended = std::move(run);
    runs_.erase(it);
    if (type == "done") {
      ended.observer->finished(string_field(*event, "text"));
    } else {
      ended.observer->failed(failure_of(string_field(*event, "reason")), string_field(*event, "message"));
    }
  } else {
    return Outcome::failure("script_report: unknown event type \"" + type + "\"");
  }
  return Outcome::success();
}

void ScriptRuns::add_commands(Dispatcher& dispatcher) {
  dispatcher.add_sync("script_ready", [this](const CommandArgs&) {
    page_ready();
    return Outcome::success();
  });
  dispatcher.add_sync("script_report", [this](const CommandArgs& args) { return report(args.string("id"), args.object("event")); });
}

}  // namespace quillet
