// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/view_command.h"

#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "analysis/data_file_reader.h"
#include "analysis/reader_settings.h"
#include "config/ini_load.h"
#include "viewer/log_graph.h"
#include "viewer/log_window.h"
#include "viewer/quantities.h"

namespace quern::viewer {

namespace {

// "YYYY-MM-DD"
bool ParseDay(const std::string& text, TDateTime& out) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  return std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 && TryEncodeDate(y, m, d, out);
}

bool ParseSize(const std::string& text, int& w, int& h) {
  char tail = 0;
  return std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) == 2 && w >= 16 && h >= 16 && w <= 20000 && h <= 20000;
}

}  // namespace

int RunView(const AppContext& ctx, const std::optional<std::string>& path) {
  LogWindow window(ctx);
  window.show();
  // For the start-up benchmark: end as soon as the graph is painted (the data shown, or
  // an empty folder's message), without the teardown a user does not wait for.
  if (std::getenv("QUERN_EXIT_WHEN_SHOWN") != nullptr) {
    const auto painted = [&window] {
      window.Graph()->repaint();
      std::fflush(nullptr);
      std::_Exit(0);
    };
    QObject::connect(&window, &LogWindow::dataShown, painted);
    QObject::connect(&window, &LogWindow::taskEnded, [&window, painted] {
      if (!window.Busy() && !window.Graph()->Message().isEmpty()) painted();
    });
  }
  // A path on the command line is taken from the current folder.
  const std::filesystem::path shown = path ? std::filesystem::absolute(*path) : window.DefaultFolder();
  std::error_code ec;
  if (!std::filesystem::exists(shown, ec)) std::cerr << "quern: no such folder or file: " << shown.string() << '\n';
  window.ShowPath(shown);
  return QApplication::exec();
}

int RunPlot(const AppContext& ctx, const PlotRequest& request) {
  TDateTime from = -1, to = -1;
  if (request.from && !ParseDay(*request.from, from)) {
    std::cerr << "quern: --from needs YYYY-MM-DD\n";
    return 2;
  }
  if (request.to && !ParseDay(*request.to, to)) {
    std::cerr << "quern: --to needs YYYY-MM-DD\n";
    return 2;
  }
  int width = 1600, height = 900;
  if (request.size && !ParseSize(*request.size, width, height)) {
    std::cerr << "quern: --size needs WxH\n";
    return 2;
  }
  // Refused before anything is read: a silent BMP under another name misleads.
  if (!LogGraph::PictureFormatOf(QString::fromStdString(request.out))) {
    std::cerr << "quern: --out " << request.out
              << ": unknown picture format; the name must end in .png, .pdf, .bmp or .jpg (PNG, PDF, BMP, JPEG)\n";
    return 2;
  }
  // One open end of the range is the file's start or end.
  if (from >= 0 && to < 0) to = MaxDateTime - 1;
  if (to >= 0 && from < 0) from = MinDateTime + 1;
  const std::filesystem::path file = std::filesystem::absolute(request.file);
  const std::filesystem::path out = std::filesystem::absolute(request.out);
  config::TIniLoad ini(ctx.ini, ctx.home);
  RefuseUnreadableDateTimeFormats(ini);
  for (const std::string& w : ini.Warnings()) std::cerr << "quern: " << ctx.ini.string() << ": " << w << '\n';
  Tdmd dmd(ctx.home);
  ApplyDataFileSettings(ini, dmd);
  GraphPoints points;
  TLoadOptions options;
  options.fillTable = false;
  options.from = from;
  options.to = to;
  options.onInRange = [&points](const TMereni& m) { points.Add(m); };
  TLoadResult r;
  try {
    r = LoadDataFile(file, dmd, options);
  } catch (const std::exception& e) {
    std::cerr << "quern: " << file.string() << ": " << e.what() << '\n';
    return 1;
  }
  if (r.lines < 2) {
    std::cerr << "quern: " << file.string() << ": fewer than 2 lines, nothing to plot\n";
    return 1;
  }
  if (r.inRange == 0) {
    if (from >= 0)
      std::cerr << "quern: " << file.string() << ": no data between " << request.from.value_or("the start")
                << " and " << request.to.value_or("the end") << '\n';
    else
      std::cerr << "quern: " << file.string() << ": no measurements, nothing to plot\n";
    return 1;
  }
  LogGraph graph;
  graph.resize(width, height);
  graph.SetDeviceType(r.deviceType);
  graph.SetPoints(std::move(points));
  // The picture "Save picture" gives in the window.
  graph.SetPictureTitle(Quantities::PictureTitle(QString::fromStdString(r.serial), r.deviceType,
                                                 QString::fromStdString(file.filename().string())));
  if (!graph.SaveImage(QString::fromStdString(out.string()), width, height)) {
    std::cerr << "quern: cannot write " << out.string() << '\n';
    return 1;
  }
  std::cout << "saved " << out.string() << '\n';
  return 0;
}

}  // namespace quern::viewer
