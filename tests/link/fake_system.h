// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A system tree below a temporary folder: sysfs entries of FTDI devices, their device
// nodes, the udev database, the udev rule and the process list, as TDrive reads them.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "link/drive.h"

namespace quern::test {

class FakeSystem {
 public:
  FakeSystem() : root(std::filesystem::temp_directory_path() / fmt::format("quern_drive_{}_{}", ::getpid(), counter++)) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "sys/bus/usb/devices");
    std::filesystem::create_directories(root / "proc/1");
    Write("proc/1/comm", "systemd");
  }
  ~FakeSystem() { std::filesystem::remove_all(root); }

  struct Device {
    std::string name = "1-2";
    int bus = 1, address = 7;
    std::string product = "VEXOR JXA adapter";
    std::string driver = "";  // bound to the interface
    bool writable = false;
    bool modemManagerIgnores = false;
  };
  void Plug(const Device& d) {
    const std::filesystem::path dir = root / "sys/bus/usb/devices" / d.name;
    std::filesystem::create_directories(dir / (d.name + ":1.0"));
    Write(dir / "idVendor", "0403");
    Write(dir / "idProduct", "6001");
    Write(dir / "busnum", std::to_string(d.bus));
    Write(dir / "devnum", std::to_string(d.address));
    Write(dir / "serial", "A10K" + std::to_string(d.address));
    Write(dir / "product", d.product);
    const std::string dev = fmt::format("189:{}", (d.bus - 1) * 128 + d.address - 1);
    Write(dir / "dev", dev);
    if (!d.driver.empty()) {
      std::filesystem::create_symlink("../../../../bus/usb/drivers/" + d.driver, dir / (d.name + ":1.0") / "driver");
      if (d.driver == "ftdi_sio") std::filesystem::create_directories(dir / (d.name + ":1.0") / "ttyUSB0");
    }
    const std::filesystem::path node = root / fmt::format("dev/bus/usb/{:03}/{:03}", d.bus, d.address);
    std::filesystem::create_directories(node.parent_path());
    Write(node, "");
    std::filesystem::permissions(node, d.writable ? std::filesystem::perms(0666) : std::filesystem::perms(0664));
    if (d.modemManagerIgnores) Write(root / "run/udev/data" / ("c" + dev), "E:ID_VENDOR_ID=0403\nE:ID_MM_DEVICE_IGNORE=1\n");
  }
  void InstallRule() { Write(root / "etc/udev/rules.d" / kUdevRuleName, "# rule\n"); }
  void RunModemManager() { Run("ModemManager"); }
  void Run(const std::string& program) { Write(root / fmt::format("proc/{}/comm", 800 + programs++), program); }

  // As an ordinary user sees it: only what the mode grants to others.
  TDrive Drive() const {
    return TDrive(root, [](const std::filesystem::path& p) {
      return (std::filesystem::status(p).permissions() & std::filesystem::perms::others_write) != std::filesystem::perms::none;
    });
  }

  std::filesystem::path root;

 private:
  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << '\n';
  }
  void Write(const char* relative, const std::string& text) const { Write(root / relative, text); }
  static inline int counter = 0;
  int programs = 12;
};

}  // namespace quern::test
