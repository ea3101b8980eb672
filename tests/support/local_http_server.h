// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small HTTPS server on 127.0.0.1 for the update tests, with a certificate of the test
// CA (CaFile()); plain HTTP on request. Fixed answers per path (404 for the others), one
// request at a time; the paths asked for are recorded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quern::test {

class LocalHttpServer {
 public:
  struct Answer {
    Answer(int s = 200, std::string b = {}) : status(s), body(std::move(b)) {}
    int status = 200;
    std::string body;
    bool declareLength = true;            // send a Content-Length
    std::optional<std::size_t> declared;  // the length declared, when not the body's
  };
  enum class Scheme { https, http };

  explicit LocalHttpServer(Scheme scheme = Scheme::https) {
    if (scheme == Scheme::https) {
      tls_.reset(SSL_CTX_new(TLS_server_method()));
      SSL_CTX_use_certificate_chain_file(tls_.get(), QUERN_TEST_DATA "/tls/server.pem");
      SSL_CTX_use_PrivateKey_file(tls_.get(), QUERN_TEST_DATA "/tls/server.key", SSL_FILETYPE_PEM);
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LocalHttpServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  // The trust anchor of the server's certificate.
  static std::string CaFile() { return QUERN_TEST_DATA "/tls/ca.pem"; }
  std::string Url() const { return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_); }
  void Set(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  void SetFile(const std::string& path, std::string body) { Set(path, {200, std::move(body)}); }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  struct SslFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    void operator()(SSL* s) const { SSL_free(s); }
  };

  void Serve() {
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      timeval limit{10, 0};  // a client that stops talking does not hold the server
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      std::unique_ptr<SSL, SslFree> ssl;
      if (tls_) {
        ssl.reset(SSL_new(tls_.get()));
        SSL_set_fd(ssl.get(), c);
        if (SSL_accept(ssl.get()) != 1) {
          ERR_clear_error();
          ::close(c);
          continue;
        }
      }
      auto receive = [&](char* buf, int size) {
        return ssl ? SSL_read(ssl.get(), buf, size) : static_cast<int>(::recv(c, buf, static_cast<std::size_t>(size), 0));
      };
      auto send = [&](const char* data, std::size_t size) {
        return ssl ? SSL_write(ssl.get(), data, static_cast<int>(size))
                   : static_cast<int>(::send(c, data, size, MSG_NOSIGNAL));
      };
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = receive(buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      const auto sp1 = request.find(' ');
      const auto sp2 = request.find(' ', sp1 + 1);
      const std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
      Answer answer{404, "not here"};
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
        if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
      }
      std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\n";
      if (answer.declareLength)
        head += "Content-Length: " + std::to_string(answer.declared.value_or(answer.body.size())) + "\r\n";
      head += "Connection: close\r\n\r\n";
      const std::string all = head + answer.body;
      std::size_t sent = 0;
      while (sent < all.size()) {
        const int n = send(all.data() + sent, all.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      if (ssl) SSL_shutdown(ssl.get());
      ::close(c);
    }
  }

  std::unique_ptr<SSL_CTX, SslFree> tls_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace quern::test
