#include "cli/command.h"

namespace quern::cli {

int RunProfiles(const Args&, const Context&);
int RunAdapterFw(const Args&, const Context&);
int RunSimulate(const Args&, const Context&);
int RunRebuild(const Args&, const Context&);
int RunSummary(const Args&, const Context&);
int RunConvert(const Args&, const Context&);
int RunAverages(const Args&, const Context&);
int RunValidate(const Args&, const Context&);
int RunDownload(const Args&, const Context&);
int RunFlashLogger(const Args&, const Context&);
int RunFlashAdapter(const Args&, const Context&);
int RunAdapters(const Args&, const Context&);

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands{
      {"download", "[--simulate[=SCENARIO]] [--port DEVICE] [--out DIR] [--count N] [--bookmark|--all|--from YYYY-MM-DD] [--wire-timing]", "read loggers as the reading loop does and save their data files (exit 3 no adapter, 4 a download failed)", {{"port", "out", "count", "from"}, {"simulate", "bookmark", "all", "wire-timing"}}, RunDownload},
      {"rebuild", "COMMANDLOG... [--out DIR]", "rebuild data files from command logs, one per logger serial", {{"out"}, {}}, RunRebuild},
      {"summary", "PATH...", "one line per data file (files, or folders of data_*.csv): serial;count;filename;dataFrom;dataInto;created;devId", {{}, {}}, RunSummary},
      {"convert", "FILE... [--out DIR] [--calibrate PROFILE] [--zero-shift] [--profiles FILE]", "write conv_<name> in the formats of the settings, calibrated to water content when asked", {{"out", "calibrate", "profiles"}, {"zero-shift"}}, RunConvert},
      {"averages", "FILE --windows N [--out DIR]", "window averages and medians of a data file, written as the avg_ file", {{"windows", "out"}, {}}, RunAverages},
      {"validate", "FILE [--now \"YYYY-MM-DD hh:mm:ss\"] [--mode CODE]", "dataset checks, one line each: Description;Detail;passed|failed (exit 1 when one failed); --mode: the logger's mode code for the interval check (default: the Mode setting)", {{"now", "mode"}, {}}, RunValidate},
      {"profiles", "[--file FILE]", "list the soil profiles: id;name;par_a;par_b;par_c", {{"file"}, {}}, RunProfiles},
      {"adapter-fw", "FILE [--passphrase P]", "list the images of an adapter firmware file and the newest for $D1", {{"passphrase"}, {}}, RunAdapterFw},
      {"flash-logger", "FILE [--simulate[=SCENARIO]] [--port DEVICE]", "wait for a logger and flash the logger firmware file into it, without a version check (prints: flashed <serial> <old> -> <new>)", {{"port"}, {"simulate"}}, RunFlashLogger},
      {"flash-adapter", "[--force] [--simulate[=SCENARIO]] [--port DEVICE]", "check the adapter against the adapter firmware file and flash it when newer or forced (prints: flashed adapter ... | adapter ... current)", {{"port"}, {"simulate", "force"}}, RunFlashAdapter},
      {"adapters", "[--repair] [--root DIR]", "the driver library loaded and one line per FTDI 0403:6001 device: adapter bus/address;serial;product;driver;access;maker word;driver state (exit 0 when one is usable, 3 otherwise); --repair offers to install the udev rule; --root inspects another system tree", {{"root"}, {"repair"}}, RunAdapters},
      {"simulate", "--pty [--scenario S] [--wire-timing] | --list | --firmware DIR", "serve a simulated adapter on a pseudo-terminal (prints: pty <path>), list the scenarios, or write demo firmware files", {{"scenario", "firmware"}, {"pty", "list", "wire-timing"}}, RunSimulate},
  };
  return commands;
}

}  // namespace quern::cli
