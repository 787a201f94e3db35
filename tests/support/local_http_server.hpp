// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Loopback HTTP servers for tests: a real httplib server on 127.0.0.1 with routes of the
// test's choosing, a listener that accepts connections and never answers, a one-shot
// capture of a request's raw head, and a port on which nothing listens.

#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillet::test {

inline std::string loopback_url(int port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// Register routes through `server()`, then `start()`. Endless handlers should watch `stopping()`.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::size_t worker_threads = 16) {
    // The server writes without MSG_NOSIGNAL: a client that hangs up must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    // httplib takes ownership of the queue it gets from this factory.
    server_.new_task_queue = [worker_threads] { return new httplib::ThreadPool(worker_threads); };
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_timeout(1);
    server_.set_socket_options([this](socket_t socket) {
      const int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
      listening_socket_ = socket;
    });
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;
  ~LocalHttpServer() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server& server() { return server_; }

  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    // httplib listens with a backlog of 5; a hundred clients connecting at once would see
    // dropped handshakes and second-long retransmission delays.
    ::listen(listening_socket_, SOMAXCONN);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  int port() const { return port_; }
  std::string url(std::string_view path) const { return loopback_url(port_, path); }
  bool stopping() const { return stopping_; }

  // A chunked response that sends `pieces` one by one with `gap` between them, so that
  // each arrives in a read of its own.
  void serve_pieces(httplib::Response& response, std::vector<std::string> pieces, std::chrono::milliseconds gap,
                    std::string content_type = "text/plain") {
    response.set_chunked_content_provider(content_type, [this, pieces = std::move(pieces), gap](std::size_t,
                                                                                               httplib::DataSink& sink) {
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(gap);
        if (stopping_ || !sink.write(pieces[i].data(), pieces[i].size())) return false;
      }
      sink.done();
      return true;
    });
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  socket_t listening_socket_ = -1;
  std::atomic<bool> stopping_{false};
};

// A listening socket on 127.0.0.1 with a port of its own.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot open a loopback listener");
    }
    port_ = ntohs(address.sin_port);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener() { ::close(fd_); }

  int fd() const { return fd_; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Completes TCP handshakes (the kernel does that) but never reads or answers.
using SilentListener = LoopbackListener;

// Answers one request with an empty 200 and keeps the request's head exactly as it came
// off the wire (httplib's parser drops some headers, such as those with empty values).
class RawRequestCapture {
 public:
  RawRequestCapture() : head_(std::async(std::launch::async, [this] { return serve_one(); })) {}
  RawRequestCapture(const RawRequestCapture&) = delete;
  RawRequestCapture& operator=(const RawRequestCapture&) = delete;
  ~RawRequestCapture() {
    ::shutdown(listener_.fd(), SHUT_RDWR);  // ends an accept that never got a client
    if (head_.valid()) head_.wait();
  }

  int port() const { return listener_.port(); }

  // The request line and header lines, each with its CRLF, once the request has been answered.
  std::string head() { return head_.get(); }

 private:
  std::string serve_one() {
    const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return {};
    std::string received;
    char buffer[4096];
    std::size_t end = std::string::npos;
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t count = ::recv(client, buffer, sizeof(buffer), 0);
      if (count <= 0) break;
      received.append(buffer, static_cast<std::size_t>(count));
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(client);
    return end == std::string::npos ? received : received.substr(0, end + 2);  // each header line ends in CRLF
  }

  LoopbackListener listener_;
  std::future<std::string> head_;
};

// A loopback port that was free a moment ago: connecting to it is refused.
inline int refused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace quillet::test
