// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the built binaries for the command-line tests: to the end with their output, or in
// the background with their first line of output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace quern::test {

class Process {
 public:
  // `env`: NAME=VALUE entries added to this process's environment for the child; `cwd`:
  // the folder it starts in (default: this one).
  explicit Process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                   const std::string& cwd = {}) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Started() const { return pid_ > 0; }
  // Never kill(-1, ...): that would signal every process of the user.
  void Signal(int sig) {
    if (pid_ > 0 && !exited_) ::kill(pid_, sig);
  }

  // The next line of standard output (or error), waiting at most `limit`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit) { return Line(out_, stdout_, limit); }
  std::optional<std::string> ReadErrorLine(std::chrono::milliseconds limit) { return Line(err_, stderr_, limit); }

  // Waits for the end (killing it after `limit`); the exit code, -1 when killed.
  int Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      // Keep the pipes drained so a talkative child never blocks.
      Fill(out_, stdout_, 0);
      Fill(err_, stderr_, 0);
      if (r == pid_) {
        exited_ = true;
        while (Fill(out_, stdout_, 0)) {
        }
        while (Fill(err_, stderr_, 0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        exited_ = true;
        return -1;
      }
      ::usleep(5000);
    }
  }

  const std::string& Stdout() const { return stdout_; }
  const std::string& Stderr() const { return stderr_; }

 private:
  static std::optional<std::string> Line(int fd, std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (const auto nl = text.find('\n'); nl != std::string::npos) {
        std::string line = text.substr(0, nl);
        text.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Fill(fd, text, static_cast<int>(left.count()))) return std::nullopt;
    }
  }
  // Appends what the pipe holds within `ms`; false when nothing came.
  static bool Fill(int fd, std::string& into, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (fd < 0 || ::poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int out_ = -1, err_ = -1;
  std::string stdout_, stderr_;
};

// Runs a command to its end.
struct Finished {
  int code;
  std::string out, err;
};
inline Finished RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(60),
                         const std::vector<std::string>& env = {}, const std::string& cwd = {}) {
  Process p(argv, env, cwd);
  const int code = p.Wait(limit);
  return {code, p.Stdout(), p.Stderr()};
}

}  // namespace quern::test
