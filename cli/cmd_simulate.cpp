// SPDX-License-Identifier: GPL-3.0-or-later
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/command.h"
#include "sim/firmware_files.h"
#include "sim/pty_server.h"
#include "sim/scenario.h"

namespace quern::cli {

namespace {

// Set by SIGINT/SIGTERM; the serve loop looks at it every few milliseconds.
std::atomic<bool> stopRequested{false};

extern "C" void OnStopSignal(int) { stopRequested.store(true); }

int CountLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace

int RunSimulate(const Args& args, const Context&) {
  if (args.has("list")) {
    for (const sim::Scenario& s : sim::Scenarios()) std::cout << s.name << ' ' << s.description << '\n';
    return kExitOk;
  }
  if (const auto folder = args.value("firmware")) {
    for (const auto& file : sim::WriteDemoFirmware(*folder)) {
      // The adapter file's record stream holds one record a line.
      const int lines = file.extension() == ".tau"
                            ? AnalyzeAdapterFW(file, kDefaultFirmwarePassphrase).analysis.records
                            : CountLines(file);
      std::cout << "saved " << file.string() << ' ' << lines << " lines\n";
    }
    if (!args.has("pty")) return kExitOk;
  }
  if (!args.has("pty")) throw UsageError("simulate needs --pty, --list or --firmware DIR");
  const std::string name = args.value("scenario").value_or(std::string(sim::kDefaultScenario));
  const sim::Scenario* scenario = sim::FindScenario(name);
  if (!scenario) throw UsageError("unknown scenario '" + name + "' (see simulate --list)");

  sim::PtyServer server(sim::MakeAdapter(*scenario, args.has("wire-timing")));
  std::string error;
  if (!server.Open(error)) {
    std::cerr << "simulate: cannot open a pseudo-terminal: " << error << '\n';
    return kExitFailed;
  }
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  std::cout << "pty " << server.Path() << std::endl;
  if (!std::cout) return kExitFailed;  // nobody can learn where to connect (said by main)
  std::cerr << "simulating scenario " << scenario->name << " on " << server.Path()
            << " (Ctrl+C ends)\n";
  if (!server.Serve(stopRequested, error)) {
    std::cerr << "simulate: " << error << '\n';
    return kExitFailed;
  }
  std::cerr << "simulate: " << server.Adapter().FaultsInjected() << " faults injected, modelled wire time "
            << std::chrono::duration<double>(server.Adapter().WireTime()).count() << " s\n";
  return kExitOk;
}

}  // namespace quern::cli
