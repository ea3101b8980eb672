// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/program_options.h"

#include <stdexcept>

namespace quern::ui {

namespace {

// "--name=value" or "--name value"; returns the value and advances i past it.
std::string TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name) {
  const std::string& a = args[i];
  if (a.size() > name.size() && a[name.size()] == '=') return a.substr(name.size() + 1);
  if (i + 1 >= args.size() || args[i + 1].starts_with("--")) throw std::invalid_argument(name + " needs a value");
  return args[++i];
}

bool Is(const std::string& arg, const std::string& name) {
  return arg == name || (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

}  // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ProgramOptions o;
  auto setMode = [&o](ProgramOptions::Mode m, const std::string& name) {
    if (o.mode != ProgramOptions::Mode::MainWindow && o.mode != m)
      throw std::invalid_argument(name + " cannot be combined with another mode");
    o.mode = m;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.mode = ProgramOptions::Mode::Help;
    } else if (a == "--version") {
      o.mode = ProgramOptions::Mode::Version;
    } else if (Is(a, "--home")) {
      o.home = TakeValue(args, i, "--home");
    } else if (Is(a, "--ini")) {
      o.ini = TakeValue(args, i, "--ini");
    } else if (Is(a, "--simulate")) {
      o.simulate = a.size() > 10 ? a.substr(11) : std::string();
    } else if (a == "--wire-timing") {
      o.wireTiming = true;
    } else if (a == "--view") {
      setMode(ProgramOptions::Mode::View, a);
      if (i + 1 < args.size() && !args[i + 1].starts_with("--")) o.viewPath = args[++i];
    } else if (a == "--fleet") {
      setMode(ProgramOptions::Mode::Fleet, a);
    } else if (Is(a, "--archive")) {
      o.archive = TakeValue(args, i, "--archive");
    } else if (Is(a, "--plot")) {
      setMode(ProgramOptions::Mode::Plot, "--plot");
      o.plotFile = TakeValue(args, i, "--plot");
    } else if (Is(a, "--out")) {
      o.plotOut = TakeValue(args, i, "--out");
    } else if (Is(a, "--from")) {
      o.plotFrom = TakeValue(args, i, "--from");
    } else if (Is(a, "--to")) {
      o.plotTo = TakeValue(args, i, "--to");
    } else if (Is(a, "--size")) {
      o.plotSize = TakeValue(args, i, "--size");
    } else {
      throw std::invalid_argument("unknown option '" + a + "'");
    }
  }
  if (o.mode == ProgramOptions::Mode::Plot && o.plotOut.empty()) throw std::invalid_argument("--plot needs --out PATH");
  if (o.mode != ProgramOptions::Mode::Plot && (!o.plotOut.empty() || o.plotFrom || o.plotTo || o.plotSize))
    throw std::invalid_argument("--out, --from, --to and --size belong to --plot");
  if (o.archive && o.mode != ProgramOptions::Mode::Fleet) throw std::invalid_argument("--archive belongs to --fleet");
  if (o.wireTiming && !o.simulate) throw std::invalid_argument("--wire-timing belongs to --simulate");
  if (o.simulate && o.mode != ProgramOptions::Mode::MainWindow)
    throw std::invalid_argument("--simulate opens the main window; it cannot be combined with --view or --plot");
  return o;
}

const char* ProgramUsage() {
  return "Usage: quern [--simulate[=SCENARIO] [--wire-timing]] [--home DIR] [--ini FILE]\n"
         "       quern --view [FOLDER|FILE] [--home DIR] [--ini FILE]\n"
         "       quern --fleet [--archive URL] [--home DIR] [--ini FILE]\n"
         "       quern --plot FILE --out PATH.png|.pdf|.bmp [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--size WxH]\n"
         "       quern --help | --version\n\n"
         "Reads environmental data loggers through the JXA adapter (or the built-in\n"
         "simulator) in a window, and shows their data files as a graph and a table.\n\n"
         "Modes:\n"
         "  [--simulate[=SCENARIO] [--wire-timing]]\n"
         "      the main window, on the adapter of the settings or on a simulated adapter and logger (scenarios: quern-cli simulate --list);\n"
         "      --wire-timing paces the simulated line as a real one (500 000 baud), so a full memory takes minutes\n"
         "  --view [FOLDER|FILE]\n"
         "      the viewer alone, on a folder of data files or on one file\n"
         "  --plot FILE --out PATH.png|.pdf|.bmp [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--size WxH]\n"
         "      draw the viewer's graph of a data file into a PNG, PDF or BMP file without a window, then exit\n"
         "\nCommon options:\n"
         "  --home DIR   program folder (default: $QUERN_HOME, a portable copy's own folder,\n"
         "               or $XDG_DATA_HOME/quern)\n"
         "  --ini FILE   settings file (default: <home>/quern.ini)\n\n"
         "Exit codes: 0 success, 1 a file that cannot be read or written, 2 usage.\n";
}

}  // namespace quern::ui
