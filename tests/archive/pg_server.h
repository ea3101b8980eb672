// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PostgreSQL server this program starts in a temporary folder on a Unix socket
// (initdb, pg_ctl), for the archive's tests and benchmarks: one fresh database each.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/db.h"
#include "tests/e2e/process.h"

namespace quern::test {

// A temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quern-archive-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class PostgresServer {
 public:
  // The one server of this test program, started on first use; nullptr with a reason
  // when it cannot run here.
  static PostgresServer* Get(std::string& why) {
    static PostgresServer server;
    why = server.why_;
    return server.url_.empty() ? nullptr : &server;
  }

  // A new, empty database.
  std::string NewDatabase() {
    const std::string name = "t" + std::to_string(++databases_);
    archive::OpenDb(url_)->Exec("CREATE DATABASE " + name);
    return UrlOf(name);
  }
  std::string UrlOf(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + dir_.path().string() + "&user=quern";
  }

  ~PostgresServer() {
    if (!url_.empty()) RunAs({bin_ / "pg_ctl", "-D", data_.string(), "-m", "immediate", "-w", "stop"});
  }

 private:
  PostgresServer() {
    for (const auto& version : Versions()) {
      if (std::filesystem::exists(version / "bin" / "initdb") && std::filesystem::exists(version / "bin" / "pg_ctl")) {
        bin_ = version / "bin";
        break;
      }
    }
    if (bin_.empty()) {
      why_ = "the PostgreSQL server binaries (initdb, pg_ctl in /usr/lib/postgresql/*/bin) are not installed";
      return;
    }
    // The server refuses to run as root: it runs as the postgres user (or nobody).
    if (::geteuid() == 0) {
      for (const char* name : {"postgres", "nobody"}) {
        if (const passwd* pw = ::getpwnam(name)) {
          user_ = name;
          std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
          if (::chown(dir_.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) user_.clear();
          break;
        }
      }
      if (user_.empty()) {
        why_ = "running as root with no postgres or nobody user to run the server as";
        return;
      }
    }
    data_ = dir_.path() / "data";
    Finished f = RunAs({bin_ / "initdb", "-D", data_.string(), "-U", "quern", "-A", "trust", "-E", "UTF8",
                        "--no-sync", "--no-instructions"});
    if (f.code != 0) {
      why_ = "initdb failed: " + f.err;
      return;
    }
    f = RunAs({bin_ / "pg_ctl", "-D", data_.string(), "-w", "-t", "60", "-l", (dir_.path() / "server.log").string(),
               "-o", "-k " + dir_.path().string() + " -c listen_addresses= -c fsync=off", "start"});
    if (f.code != 0) {
      why_ = "pg_ctl start failed: " + f.err;
      return;
    }
    url_ = UrlOf("postgres");
  }

  static std::vector<std::filesystem::path> Versions() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) out.push_back(e.path());
    std::sort(out.rbegin(), out.rend());
    return out;
  }

  Finished RunAs(std::vector<std::string> argv) {
    if (!user_.empty()) argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", user_, "--"});
    return RunToEnd(argv, std::chrono::seconds(120), {}, dir_.path().string());
  }

  TempDir dir_;
  std::filesystem::path bin_, data_;
  std::string user_, url_, why_;
  int databases_ = 0;
};

}  // namespace quern::test
