// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wall time of a whole program run, for the benchmarks that time the command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace quern::bench {

struct ProcessRun {
  double ms = -1;      // wall time; -1 when the process failed
  double peakMb = -1;  // peak resident memory
};

// One whole process run, its output discarded. `env` entries replace the inherited
// variables of the same name.
inline ProcessRun MeasureProcess(std::vector<std::string> argv, const std::vector<std::string>& env = {}) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> vars = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var(*e);
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& v) {
      return var.substr(0, var.find('=') + 1) == std::string_view(v).substr(0, v.find('=') + 1);
    });
    if (!replaced) vars.emplace_back(var);
  }
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  ProcessRun r;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    r.peakMb = usage.ru_maxrss / 1024.0;
  }
  return r;
}

// Wall time of a whole process; -1 when it failed.
inline double RunProcess(std::vector<std::string> argv) { return MeasureProcess(std::move(argv)).ms; }

}  // namespace quern::bench
