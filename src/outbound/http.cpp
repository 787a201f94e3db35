// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound/http.hpp"

#include "support/echo.hpp"
#include "outbound/utf8_carry.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

namespace quillet {

namespace {

constexpr long kPollIntervalMs = 1000;  // curl shortens it when one of its own timers is due
constexpr long kPausedPollIntervalMs = 10;  // how often a paused transfer looks at its receiver again

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;

// Keeps an easy handle in a multi handle for the length of a scope.
class Attachment {
 public:
  Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {}
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  ~Attachment() { curl_multi_remove_handle(multi_, easy_); }

 private:
  CURLM* multi_;
  CURL* easy_;
};

bool has_http_scheme(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

bool is_token_char(unsigned char c) {
  return std::isalnum(c) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// Control characters (line breaks above all) would let a value smuggle in further headers.
bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

bool has_header(const StreamRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const auto& header) { return same_name(header.first, name); });
}

// The first header that cannot be sent, described; nothing when all can.
std::optional<std::string> header_problem(const StreamRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_name(name)) return "invalid header name: " + clip_echo(name);
    if (!is_valid_header_value(value)) return "invalid header value for " + clip_echo(name);
  }
  return std::nullopt;
}

// The request's headers exactly as given: curl's own form content type and its
// "Expect: 100-continue" (a one-second stall on servers that ignore it) are switched off.
HeaderList build_header_list(const StreamRequest& request) {
  curl_slist* list = nullptr;
  const auto add = [&list](const std::string& line) {
    if (curl_slist* longer = curl_slist_append(list, line.c_str())) list = longer;
  };
  for (const auto& [name, value] : request.headers) {
    add(value.empty() ? name + ";" : name + ": " + value);  // "Name:" alone would remove the header
  }
  if (!has_header(request, "Content-Type")) add("Content-Type:");
  if (!has_header(request, "Expect")) add("Expect:");
  return HeaderList(list);
}

bool is_blank_header_line(std::string_view line) { return line == "\r\n" || line == "\n"; }

// One request from start to finish on the calling thread.
class Transfer {
 public:
  Transfer(const StreamRequest& request, const CancellationToken& cancel, const StreamEventSink& sink,
           const ReceiverBehind& behind, std::chrono::milliseconds timeout)
      : request_(request), cancel_(cancel), sink_(sink), behind_(behind), timeout_(timeout) {}

  void run() {
    if (!has_http_scheme(request_.url)) return emit(StreamEvent::error("invalid scheme"));
    if (auto problem = header_problem(request_)) return emit(StreamEvent::error(*problem));
    if (auto problem = build_client()) return emit(StreamEvent::error(*problem));
    const CURLcode result = perform();
    if (failure_) std::rethrow_exception(failure_);
    if (cancel_.triggered()) return;
    if (result != CURLE_OK) return emit(StreamEvent::error(describe(result)));
    if (std::string rest = carry_.finish(); !rest.empty()) emit(StreamEvent::chunk(std::move(rest)));
    emit(StreamEvent::done());
  }

 private:
  std::optional<std::string> build_client() {
    easy_.reset(curl_easy_init());
    multi_.reset(curl_multi_init());
    if (!easy_ || !multi_) return "could not create the HTTP client";
    headers_ = build_header_list(request_);
    CURL* easy = easy_.get();
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_URL, request_.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    set(CURLOPT_ERRORBUFFER, error_buffer_);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HTTPHEADER, headers_.get());
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, this);
    const bool is_get = request_.method == "GET";
    if (is_get) set(CURLOPT_HTTPGET, 1L);
    if (request_.body || !is_get) {
      // Without POSTFIELDS a POST would read its body from standard input.
      const std::string& body = request_.body ? *request_.body : empty_body_;
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      set(CURLOPT_POSTFIELDS, body.c_str());
      if (is_get) set(CURLOPT_CUSTOMREQUEST, "GET");
    }
    if (code != CURLE_OK) return describe(code);
    return std::nullopt;
  }

  CURLcode perform() {
    CURLM* multi = multi_.get();
    if (const CURLMcode code = curl_multi_add_handle(multi, easy_.get()); code != CURLM_OK) {
      error_text_ = curl_multi_strerror(code);
      return CURLE_FAILED_INIT;
    }
    const Attachment attachment(multi, easy_.get());
    const auto wake_guard = cancel_.on_trigger([multi] { curl_multi_wakeup(multi); });
    int running = 1;
    while (running != 0) {
      CURLMcode code = curl_multi_perform(multi, &running);
      if (code == CURLM_OK && running != 0) {
        code = curl_multi_poll(multi, nullptr, 0, paused_ ? kPausedPollIntervalMs : kPollIntervalMs, nullptr);
      }
      if (cancel_.triggered() || failure_) return CURLE_ABORTED_BY_CALLBACK;
      if (code == CURLM_OK) resume_when_caught_up();
      if (code != CURLM_OK) {
        error_text_ = curl_multi_strerror(code);
        return CURLE_FAILED_INIT;
      }
    }
    return finished_result(multi);
  }

  static CURLcode finished_result(CURLM* multi) {
    int pending = 0;
    CURLcode result = CURLE_OK;
    while (const CURLMsg* message = curl_multi_info_read(multi, &pending)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    return result;
  }

  bool receiver_behind() const { return behind_ && behind_(); }

  // Curl hands the held-back data over again once the transfer is resumed.
  void resume_when_caught_up() {
    if (!paused_ || receiver_behind()) return;
    paused_ = false;
    curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
  }

  std::string describe(CURLcode code) const {
    if (!error_text_.empty()) return error_text_;
    if (error_buffer_[0] != '\0') return error_buffer_;
    return curl_easy_strerror(code);
  }

  // Delivers one event unless the relay has been cancelled.
  void emit(StreamEvent event) {
    if (!cancel_.triggered()) sink_(std::move(event));
  }

  void send_status_once() {
    if (status_sent_) return;
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    status_sent_ = true;
    emit(StreamEvent::status(static_cast<std::uint16_t>(code)));
  }

  void receive_header_line(std::string_view line) {
    if (status_sent_ || !is_blank_header_line(line)) return;
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) send_status_once();  // 1xx interim responses are not the answer
  }

  void receive_body(std::string_view piece) {
    send_status_once();
    if (std::string ready = carry_.take(piece); !ready.empty()) emit(StreamEvent::chunk(std::move(ready)));
  }

  // Runs a callback's work without letting an exception cross into curl; a stored
  // exception is rethrown once curl has returned.
  template <typename Work>
  std::size_t guarded(std::size_t length, std::size_t abort_value, Work work) noexcept {
    if (cancel_.triggered() || failure_) return abort_value;
    try {
      work();
      return length;
    } catch (...) {
      failure_ = std::current_exception();
      return abort_value;
    }
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) noexcept {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    return transfer.guarded(length, 0, [&] { transfer.receive_header_line({data, length}); });
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) noexcept {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    if (!transfer.cancel_.triggered() && !transfer.failure_ && transfer.receiver_behind()) {
      transfer.paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    return transfer.guarded(length, CURL_WRITEFUNC_ERROR, [&] { transfer.receive_body({data, length}); });
  }

  const StreamRequest& request_;
  const CancellationToken& cancel_;
  const StreamEventSink& sink_;
  const ReceiverBehind& behind_;
  std::chrono::milliseconds timeout_;
  const std::string empty_body_;

  MultiHandle multi_;
  HeaderList headers_;
  EasyHandle easy_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::string error_text_;
  Utf8Carry carry_;
  bool status_sent_ = false;
  bool paused_ = false;
  std::exception_ptr failure_;
};

}  // namespace

StreamRelay::StreamRelay(std::chrono::milliseconds total_timeout) : total_timeout_(total_timeout) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

StreamRelay::~StreamRelay() { curl_global_cleanup(); }

void StreamRelay::stream_to(const StreamRequest& request, const CancellationToken& cancel,
                            const StreamEventSink& sink, const ReceiverBehind& behind) const {
  Transfer(request, cancel, sink, behind, total_timeout_).run();
}

void StreamRelay::stream_request(const StreamRequest& request, const ChannelPtr& on_event) {
  const CancellationToken token = registry_.register_request(request.id);
  struct Unregister {
    CancellationRegistry& registry;
    const std::string& id;
    const CancellationToken& token;
    ~Unregister() { registry.finish(id, token); }
  } unregister{registry_, request.id, token};
  stream_to(
      request, token, [&on_event](StreamEvent event) { on_event->send(to_json(std::move(event))); },
      [&on_event] { return on_event->backlog() > kRelayBacklogLimit; });
}

void StreamRelay::cancel_request(const std::string& id) { registry_.cancel(id); }

}  // namespace quillet
