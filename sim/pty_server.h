// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pseudo-terminal face of the simulator: the adapter behind the slave side of a
// pty (raw mode), which the serial link opens like a real port. A pty has no modem
// lines, so the adapter is never reset through DTR: it is always ready.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "sim/virtual_adapter.h"

namespace quern::sim {

class PtyServer {
 public:
  explicit PtyServer(std::unique_ptr<VirtualAdapter> adapter);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Opens the pty pair. False with `error` set when it cannot.
  bool Open(std::string& error);
  // The device path the link opens ("/dev/pts/N").
  const std::string& Path() const { return path_; }
  // Serves until `stop` is set (looked at every few milliseconds). False with `error`
  // set when the pty fails.
  bool Serve(const std::atomic<bool>& stop, std::string& error);
  VirtualAdapter& Adapter() { return *adapter_; }

 private:
  std::unique_ptr<VirtualAdapter> adapter_;
  int master_ = -1;
  int slave_ = -1;  // held open so the master never sees a hang-up between clients
  std::string path_;
  std::vector<std::uint8_t> pending_;  // due bytes the pty did not take yet
};

}  // namespace quern::sim
