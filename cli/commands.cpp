// SPDX-License-Identifier: GPL-3.0-or-later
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
int RunLive(const Args&, const Context&);
int RunSetup(const Args&, const Context&);
int RunNbIot(const Args&, const Context&);
int RunProduction(const Args&, const Context&);
int RunArchive(const Args&, const Context&);

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands{
      {"download", "[--simulate[=SCENARIO]] [--port DEVICE] [--out DIR] [--count N] [--bookmark|--all|--from YYYY-MM-DD] [--wire-timing] [--no-archive] [--archive URL] [--trace FILE]", "read loggers as the reading loop does and save their data files; prints saved <path> <lines> lines [partial] [overruns N] per file written, and imports each data file into the archive (unless --no-archive or ArchiveAfterDownload=0) (exit 3 no adapter, 4 a download failed or ended early, 130 Ctrl-C); --trace writes every exchange on the link into FILE", {{"port", "out", "count", "from", "archive", "trace"}, {"simulate", "bookmark", "all", "wire-timing", "no-archive"}}, RunDownload},
      {"rebuild", "COMMANDLOG... [--out DIR]", "rebuild data files from command logs, one per logger serial", {{"out"}, {}}, RunRebuild},
      {"summary", "PATH...", "one line per data file (files, or folders of data_*.csv): serial;count;filename;dataFrom;dataInto;created;devId", {{}, {}}, RunSummary},
      {"convert", "FILE... [--out DIR] [--calibrate PROFILE] [--zero-shift] [--profiles FILE]", "write conv_<name> in the formats of the settings, calibrated to water content when asked", {{"out", "calibrate", "profiles"}, {"zero-shift"}}, RunConvert},
      {"averages", "FILE --windows N [--out DIR]", "window averages and medians of a data file, written as the avg_ file", {{"windows", "out"}, {}}, RunAverages},
      {"validate", "FILE [--now \"YYYY-MM-DD hh:mm:ss\"] [--mode CODE]", "dataset checks, one line each: Description;Detail;passed|failed (exit 1 when one failed); --mode: the logger's mode code for the interval check (default: the Mode setting)", {{"now", "mode"}, {}}, RunValidate},
      {"profiles", "[--file FILE]", "list the soil profiles: id;name;par_a;par_b;par_c", {{"file"}, {}}, RunProfiles},
      {"adapter-fw", "FILE [--passphrase P]", "list the images of an adapter firmware file and the newest for $D1", {{"passphrase"}, {}}, RunAdapterFw},
      {"flash-logger", "FILE [--simulate[=SCENARIO]] [--port DEVICE] [--trace FILE]", "wait for a logger and flash the logger firmware file into it, without a version check (prints: flashed <serial> <old> -> <new>)", {{"port", "trace"}, {"simulate"}}, RunFlashLogger},
      {"flash-adapter", "[--force] [--simulate[=SCENARIO]] [--port DEVICE] [--trace FILE]", "check the adapter against the adapter firmware file and flash it when newer or forced (prints: flashed adapter ... | adapter ... current)", {{"port", "trace"}, {"simulate", "force"}}, RunFlashAdapter},
      {"adapters", "[--repair] [--root DIR] [--probe [--simulate[=SCENARIO]|--port DEVICE] [--trace FILE]]", "the driver library loaded and one line per FTDI 0403:6001 device: adapter bus/address;serial;product;driver;access;maker word;driver state (exit 0 when one is usable, 3 otherwise); --repair offers to install the udev rule; --root inspects another system tree; --probe opens the adapter, asks its number and version and closes it, one probe line per step (exit 0 when all worked, 3 otherwise)", {{"root", "port", "trace"}, {"repair", "probe", "simulate"}}, RunAdapters},
      {"live", "[--simulate[=SCENARIO]|--port DEVICE] [--interval SECONDS] [--count N]", "the live measurement loop: one line per reading (UTC time, raw moisture or dendrometer value, and the temperatures when they were read again, every --interval seconds), until Ctrl-C or N readings", {{"port", "interval", "count"}, {"simulate"}}, RunLive},
      {"setup", "[--simulate[=SCENARIO]|--port DEVICE] [--mode NAME] [--led on|off] [--no-clock] [--count N]", "apply mode, LED and clock to each logger laid on the adapter, without reading its memory; prints <serial>: <setting done> (exit 1 when a logger failed)", {{"port", "mode", "led", "count"}, {"simulate", "no-clock"}}, RunSetup},
      {"nbiot", "[--simulate[=SCENARIO]|--port DEVICE] --from YYYY-MM-DD --into YYYY-MM-DD [--register] [--count N]", "prepare KVR97 loggers one after the other (clock, start and stop dates, firmware, registration); one line per logger: <serial> prepared|failed|not an NB-IoT logger (exit 1 when one was not prepared)", {{"port", "from", "into", "count"}, {"simulate", "register"}}, RunNbIot},
      {"production", "[--simulate[=SCENARIO]|--port DEVICE] --serial NNNNNNNN [--erase] [--settings FILE]", "test and set up one freshly built logger: a checklist of ok|failed <step> lines, then passed|failed <serial> (exit 1 failed); --erase confirms erasing a memory with data; --settings: an INI file with the PRODUCTION limits", {{"port", "serial", "settings"}, {"simulate", "erase"}}, RunProduction},
      {"archive", "import FILE|FOLDER... | status [--overdue DAYS] | export [--serial S,...] [--site NAME,...] [--from D] [--to D] [--calibrated] [--utc|--local] --format long|wide OUT | set SERIAL [--site NAME] [--soil PROFILE] [--lat L] [--lon L] [--note TEXT] | loggers  [--archive URL]", "the field archive (a SQLite path or a postgresql:// URI; default <home>/archive.sqlite): import data files and command logs once each, merged per logger; status per logger (exit 3 with --overdue when one is overdue); CSV export; logger site, soil and place", {{"archive", "overdue", "serial", "site", "from", "to", "format", "soil", "profiles", "lat", "lon", "note"}, {"calibrated", "utc", "local"}}, RunArchive},
      {"simulate", "--pty [--scenario S] [--wire-timing] | --list | --firmware DIR", "serve a simulated adapter on a pseudo-terminal (prints: pty <path>), list the scenarios, or write demo firmware files", {{"scenario", "firmware"}, {"pty", "list", "wire-timing"}}, RunSimulate},
  };
  return commands;
}

}  // namespace quern::cli
