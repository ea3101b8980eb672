#include "link/drive.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "link/d2x.h"

extern char** environ;

#ifndef QUERN_REPAIR_SCRIPT
#define QUERN_REPAIR_SCRIPT "/usr/libexec/quern/quern-udev-setup"
#endif

namespace quern {

namespace fs = std::filesystem;

namespace {

std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

int Number(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return 0;
  }
}

bool IsRegular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

fs::path RepairScriptPath() { return QUERN_REPAIR_SCRIPT; }

std::string FTStateToString(TFTState state) {
  switch (state) {
    case TFTState::Error: return "No driver/Drivers in preinstall cache. Unplug/Plug adapter";
    case TFTState::Nod_NeverPlugged: return "No drivers, never plugged in";
    case TFTState::Nod_Unplugged: return "No drivers, Unplugged";
    case TFTState::Nod_Plugged: return "No drivers, Plugged";
    case TFTState::Unplugged: return "Drivers OK, Unplugged";
    case TFTState::Plugged: return "Drivers OK, Plugged ";
  }
  return "Error ";
}

TDrive::TDrive(fs::path root, AccessCheck accessible) : root_(std::move(root)), accessible_(std::move(accessible)) {
  if (!accessible_) accessible_ = [](const fs::path& p) { return ::access(p.c_str(), R_OK | W_OK) == 0; };
}

fs::path TDrive::Below(const fs::path& absolute) const { return root_ / absolute.relative_path(); }

bool TDrive::SysfsReadable() const {
  std::error_code ec;
  return fs::is_directory(Below("/sys/bus/usb/devices"), ec);
}

std::vector<TUsbAdapter> TDrive::Adapters() const {
  std::vector<TUsbAdapter> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Below("/sys/bus/usb/devices"), ec)) {
    const fs::path dir = entry.path();
    if (ReadAttribute(dir / "idVendor") != "0403" || ReadAttribute(dir / "idProduct") != "6001") continue;
    TUsbAdapter a;
    a.sysPath = fs::path("/") / dir.lexically_relative(root_);
    a.bus = Number(ReadAttribute(dir / "busnum"));
    a.address = Number(ReadAttribute(dir / "devnum"));
    a.serial = ReadAttribute(dir / "serial");
    a.product = ReadAttribute(dir / "product");
    a.makerWord = a.product.find(kAdapterMakerWord) != std::string::npos;
    // The chip's one interface, "<name>:1.0".
    const fs::path iface = dir / (dir.filename().string() + ":1.0");
    std::error_code linkError;
    const fs::path driver = fs::read_symlink(iface / "driver", linkError);
    if (!linkError) a.driver = driver.filename().string();
    for (const auto& sub : fs::directory_iterator(iface, linkError))
      if (sub.path().filename().string().starts_with("ttyUSB")) a.tty = sub.path().filename().string();
    a.node = fmt::format("/dev/bus/usb/{:03}/{:03}", a.bus, a.address);
    a.nodeExists = fs::exists(Below(a.node), linkError);
    a.accessible = a.nodeExists && accessible_(Below(a.node));
    // The udev database entry of the device node ("c189:6"), where the rule's properties land.
    const std::string dev = ReadAttribute(dir / "dev");
    if (!dev.empty()) {
      std::ifstream db(Below("/run/udev/data") / ("c" + dev));
      for (std::string line; std::getline(db, line);)
        if (line == "E:ID_MM_DEVICE_IGNORE=1") a.modemManagerIgnores = true;
    }
    a.state = StateOf(a);
    out.push_back(std::move(a));
  }
  std::sort(out.begin(), out.end(), [](const TUsbAdapter& x, const TUsbAdapter& y) {
    return std::pair(x.bus, x.address) < std::pair(y.bus, y.address);
  });
  return out;
}

bool TDrive::RuleInstalled() const {
  for (const char* folder : {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"})
    if (IsRegular(Below(folder) / kUdevRuleName)) return true;
  return false;
}

bool TDrive::ModemManagerRunning() const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Below("/proc"), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (ReadAttribute(entry.path() / "comm") == "ModemManager") return true;
  }
  return false;
}

TFTState TDrive::StateOf(const TUsbAdapter& adapter) const {
  return adapter.accessible ? TFTState::Plugged : TFTState::Nod_Plugged;
}

TFTState TDrive::GetFTState() const {
  if (!SysfsReadable()) return TFTState::Error;
  const auto adapters = Adapters();
  if (adapters.empty()) return RuleInstalled() ? TFTState::Unplugged : TFTState::Nod_Unplugged;
  TFTState result = TFTState::Error;
  for (const TUsbAdapter& a : adapters) {
    result = a.state;
    if (result == TFTState::Plugged) break;
  }
  return result;
}

bool TDrive::NeedsRepair(TFTState state) {
  return state == TFTState::Nod_Unplugged || state == TFTState::Nod_Plugged;
}

std::string TDrive::Advice(TFTState state) const {
  switch (state) {
    case TFTState::Error:
      return "Cannot read /sys/bus/usb/devices: is this a Linux system with sysfs mounted?";
    case TFTState::Nod_NeverPlugged:
    case TFTState::Nod_Unplugged:
      return fmt::format("Install the udev rule {} (README, \"Adapter access\"; quern-cli adapters --repair does it), "
                         "then plug the adapter in.",
                         kUdevRuleName);
    case TFTState::Nod_Plugged:
      return fmt::format("This user may not open the adapter: install the udev rule {} (README, \"Adapter access\"; "
                         "quern-cli adapters --repair does it), then unplug the adapter and plug it in again.",
                         kUdevRuleName);
    case TFTState::Unplugged:
      return "Plug the adapter in.";
    case TFTState::Plugged:
      return {};
  }
  return {};
}

std::string TDrive::Advice(const TUsbAdapter& a) const {
  std::vector<std::string> notes;
  if (!a.makerWord) notes.push_back(fmt::format("not a JXA adapter (no \"{}\" in its product text)", kAdapterMakerWord));
  if (a.driver == "usbfs") notes.push_back("another program has it open");
  if (a.driver == "ftdi_sio")
    notes.push_back(fmt::format("ftdi_sio serves it as /dev/{}: libquern-ftd2xx.so takes it over while it runs; "
                                "the vendor's libftd2xx.so needs ftdi_sio unbound (README)",
                                a.tty.empty() ? std::string("ttyUSB?") : a.tty));
  if (!a.modemManagerIgnores && ModemManagerRunning())
    notes.push_back("ModemManager may probe its serial port: the udev rule tells it not to");
  if (!a.accessible) notes.push_back(Advice(a.state));
  std::string text;
  for (const std::string& n : notes) text += (text.empty() ? "" : "; ") + n;
  return text;
}

TScriptResult TDrive::DoRunScript(const fs::path& script, std::chrono::seconds limit, const fs::path& pkexec) {
  TScriptResult r;
  // Only a script no one but root can change runs with root's rights.
  struct stat st {};
  if (::stat(script.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    r.error = "no repair script at " + script.string();
    return r;
  }
  if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    r.error = script.string() + " is not owned by root or is writable by others: not run";
    return r;
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    r.error = "cannot make a pipe";
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  const std::string pk = pkexec.string(), sc = script.string();
  std::vector<char*> argv{const_cast<char*>(pk.c_str()), const_cast<char*>(sc.c_str()), const_cast<char*>("install"),
                          nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, pk.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    r.error = fmt::format("cannot start {}: {}", pk, std::strerror(rc));
    return r;
  }
  r.started = true;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  bool open = true;
  for (;;) {
    if (open) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
        else open = false;
      }
    } else {
      ::usleep(20000);
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > end) {
      r.timedOut = true;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, &status, 0);
      break;
    }
  }
  // What it wrote just before it ended.
  for (char buf[4096]; open;) {
    pollfd p{out[0], POLLIN, 0};
    const ssize_t n = ::poll(&p, 1, 0) > 0 ? ::read(out[0], buf, sizeof buf) : 0;
    if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
    else open = false;
  }
  ::close(out[0]);
  r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace quern
