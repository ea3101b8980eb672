// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "cli/command.h"
#include "config/home.h"
#include "quern_version.h"

using namespace quern::cli;

namespace {

void PrintHelp(std::ostream& out) {
  out << "Usage: quern-cli COMMAND [ARGS] [--home DIR] [--ini FILE]\n"
         "       quern-cli --help | --version\n\n"
         "Reads environmental data loggers through the JXA adapter (or the built-in\n"
         "simulator) and works with their data files.\n\nCommands:\n";
  for (const auto& c : Commands()) out << "  " << c.name << ' ' << c.usage << "\n      " << c.summary << '\n';
  out << "\nCommon options:\n"
         "  --home DIR   program folder (default: $QUERN_HOME, a portable copy's own folder,\n"
         "               or $XDG_DATA_HOME/quern)\n"
         "  --ini FILE   settings file (default: <home>/quern.ini)\n"
         "  --verbose    also print the state names of the device thread\n\n"
         "Relative paths on the command line are taken from the current folder.\n"
         "Exit codes: 0 success, 1 a failed check or unreadable input, 2 usage, 3 no adapter,\n"
         "4 a download that failed or ended early, 130 Ctrl-C, 143 SIGTERM.\n";
}

const Command* Find(const std::string& name) {
  for (const auto& c : Commands())
    if (c.name == name) return &c;
  return nullptr;
}

// Output that did not reach stdout (a full disk, a closed pipe) fails the command, whatever
// it did otherwise: a script must not take a cut answer for a whole one.
int OutputChecked(int code, const std::string& who) {
  std::cout.flush();
  if (std::cout) return code;
  // The stream keeps no reason: one byte more asks the system for it.
  const int error = ::write(STDOUT_FILENO, "\n", 1) < 0 ? errno : 0;
  std::cerr << who << ": the output could not be written" << (error != 0 ? std::string(": ") + std::strerror(error) : "")
            << '\n';
  return code == kExitOk ? kExitFailed : code;
}

int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  const std::string who = argc > 1 ? std::string("quern-cli ") + argv[1] : std::string("quern-cli");
  return OutputChecked(Run(argc, argv), who);
}

namespace {

int Run(int argc, char** argv) {
  std::vector<std::string> rest(argv + 1, argv + argc);
  if (rest.empty()) {
    PrintHelp(std::cerr);
    return kExitUsage;
  }
  if (rest[0] == "--version") {
    std::cout << "quern-cli " << QUERN_VERSION << '\n';
    return kExitOk;
  }
  if (rest[0] == "--help" || rest[0] == "-h" || rest[0] == "help") {
    PrintHelp(std::cout);
    return kExitOk;
  }
  const Command* cmd = Find(rest[0]);
  if (cmd == nullptr) {
    std::cerr << "quern-cli: unknown command '" << rest[0] << "' (see quern-cli --help)\n";
    return kExitUsage;
  }
  try {
    Args args = ParseArgs({rest.begin() + 1, rest.end()}, cmd->options);
    args.command = cmd->name;
    if (args.has("help")) {
      std::cout << "Usage: quern-cli " << cmd->name << ' ' << cmd->usage << "\n  " << cmd->summary << '\n';
      return kExitOk;
    }
    if (args.has("version")) {
      std::cout << "quern-cli " << QUERN_VERSION << '\n';
      return kExitOk;
    }
    Context ctx;
    ctx.home = quern::config::ResolveHome(args.value("home"), quern::config::ExecutablePath(argv[0]));
    ctx.ini = args.has("ini") ? std::filesystem::absolute(*args.value("ini")) : quern::config::IniPath(ctx.home);
    return cmd->run(args, ctx);
  } catch (const UsageError& e) {
    std::cerr << "quern-cli " << cmd->name << ": " << e.what() << "\nUsage: quern-cli " << cmd->name << ' '
              << cmd->usage << '\n';
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "quern-cli " << cmd->name << ": " << e.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace
