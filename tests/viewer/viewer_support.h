// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Data files and waits for the window tests.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "model/datetime.h"
#include "model/device_type.h"
#include "model/format_datetime.h"
#include "viewer/app_context.h"

namespace quern::test {

// Processes events until done() holds; false after the timeout.
template <class F>
bool WaitUntil(F done, int timeoutMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

// A temporary home folder with an empty settings file.
struct ViewerHome {
  ViewerHome() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / fmt::format("quern_viewer_{:x}", rd());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "quern.ini") << "";
  }
  ~ViewerHome() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  viewer::AppContext Context() const { return {dir, dir / "quern.ini"}; }
  std::filesystem::path dir;
};

struct DataFileSpec {
  TDeviceType kind = dQuern4;
  int count = 96;
  TDateTime start = EncodeDateTime(2024, 3, 1, 0, 0, 0, 0);
  int stepMinutes = 15;
};

// A data file as the program writes them: idx;date;gtm;t1;t2;t3;hum;mvs;errflag
inline std::filesystem::path WriteDataFile(const std::filesystem::path& file, const DataFileSpec& spec = {}) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < spec.count; ++i) {
    const TDateTime t = spec.start + i * spec.stepMinutes / 1440.0;
    const double day = std::sin(i * 2 * M_PI * spec.stepMinutes / 1440.0);
    out << i << ';' << FormatDateTime("yyyy.mm.dd hh:nn", t) << ";1;" << fmt::format("{:.4f}", 12 + 6 * day) << ';'
        << fmt::format("{:.4f}", 12 + 3 * day) << ';' << fmt::format("{:.4f}", 12 + day) << ';'
        << 1500 + (i % 200) << ';' << MvsOfDeviceType(spec.kind) << ";0;\r\n";
  }
  return file;
}

}  // namespace quern::test
