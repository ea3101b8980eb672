// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/drive.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// An attribute as sysfs gives it: a regular file of at most one page. Anything else (a
// FIFO, a device such as /dev/zero, in a tree given with --root) is not read, so a
// listing never blocks or fills memory. `error` receives why it could not be read.
std::string ReadAttribute(const fs::path& file, int* error = nullptr) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = errno;
    return {};
  }
  std::string raw;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    char buf[kAttributeLimit];
    ssize_t n = 0;
    while (raw.size() < sizeof buf &&
           (n = ::read(fd, buf, sizeof buf - raw.size())) > 0)
      raw.append(buf, static_cast<std::size_t>(n));
    if (n < 0 && error) *error = errno;
  }
  ::close(fd);
  return AttributeText(raw);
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

std::string AttributeText(std::string_view raw) {
  raw = raw.substr(0, std::min(raw.size(), kAttributeLimit));
  raw = raw.substr(0, std::min(raw.find('\n'), raw.size()));
  while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\0')) raw.remove_suffix(1);
  return std::string(raw);
}

std::string FieldText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == ';') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      out += fmt::format("\\x{:02X}", u);
    } else {
      out += c;
    }
  }
  return out;
}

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

std::vector<TUsbAdapter> TDrive::Adapters(std::vector<TUnreadable>* unreadable) const {
  std::vector<TUsbAdapter> out;
  const auto report = [&](const fs::path& path, int error) {
    if (unreadable) unreadable->push_back({fs::path("/") / path.lexically_relative(root_), std::strerror(error)});
  };
  std::error_code ec;
  const fs::path devices = Below("/sys/bus/usb/devices");
  fs::directory_iterator it(devices, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) report(devices, ec.value());
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path dir = it->path();
    // Interfaces ("1-2:1.0") have no idVendor: only a device whose ids cannot be read is told.
    int error = 0;
    const std::string vendor = ReadAttribute(dir / "idVendor", &error);
    if (error != 0 && error != ENOENT) {
      report(dir, error);
      continue;
    }
    if (vendor != "0403" || ReadAttribute(dir / "idProduct") != "6001") continue;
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
  for (const char* folder : {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d",
                             "/usr/local/lib/udev/rules.d"})
    if (IsRegular(Below(folder) / kUdevRuleName)) return true;
  return false;
}

bool TDrive::Running(std::string_view program) const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Below("/proc"), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (ReadAttribute(entry.path() / "comm") == program) return true;
  }
  return false;
}

bool TDrive::ModemManagerRunning() const { return Running("ModemManager"); }
bool TDrive::BrlttyRunning() const { return Running("brltty"); }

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
  const bool brltty = BrlttyRunning();
  if (a.driver == "usbfs")
    notes.push_back(brltty ? "another program has it open, probably brltty" : "another program has it open");
  // Some Ubuntu releases start brltty for every FT232R, and it takes the device.
  if (brltty)
    notes.push_back("brltty (the braille display service) is running and claims FT232R devices: without a braille "
                    "display, stop it with sudo systemctl stop brltty-udev.service brltty.service and keep it "
                    "off with sudo systemctl mask brltty-udev.service (or remove the package brltty), then plug "
                    "the adapter in again");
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

std::string ScriptOutcome(const TScriptResult& r) {
  if (!r.started) return r.error;
  if (r.timedOut) return fmt::format("the repair script did not finish within {} s", kRepairLimit.count());
  switch (r.exitStatus) {
    case 0: return "the repair script finished: unplug the adapter and plug it in again";
    case 126: return "the authentication dialog was dismissed: nothing was changed";
    case 127:
      return "pkexec could not ask for authorisation: no authentication agent is running, or this user may not "
             "do it (run the repair from the desktop session, or start pkttyagent in a terminal first)";
    default: return fmt::format("the repair script ended with exit status {}", r.exitStatus);
  }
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
