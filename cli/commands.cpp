#include "cli/command.h"

namespace quern::cli {

int RunProfiles(const Args&, const Context&);
int RunAdapterFw(const Args&, const Context&);
int RunSimulate(const Args&, const Context&);

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands{
      {"profiles", "[--file FILE]", "list the soil profiles: id;name;par_a;par_b;par_c", {{"file"}, {}}, RunProfiles},
      {"adapter-fw", "FILE [--passphrase P]", "list the images of an adapter firmware file and the newest for $D1", {{"passphrase"}, {}}, RunAdapterFw},
      {"simulate", "--pty [--scenario S] [--wire-timing] | --list | --firmware DIR", "serve a simulated adapter on a pseudo-terminal (prints: pty <path>), list the scenarios, or write demo firmware files", {{"scenario", "firmware"}, {"pty", "list", "wire-timing"}}, RunSimulate},
  };
  return commands;
}

}  // namespace quern::cli
