// SPDX-License-Identifier: GPL-3.0-or-later
#include <exception>
#include <iostream>

#include "analysis/file_summary.h"
#include "cli/command.h"
#include "store/file_error.h"

namespace quern::cli {

// One line per data file, as the viewer's file list shows it.
int RunSummary(const Args& args, const Context&) {
  if (args.positional.empty()) throw UsageError("no file or folder given");
  int exit = kExitOk;
  TFormatSettings format = DefaultFormatSettings();
  for (const std::string& name : args.positional) {
    const std::filesystem::path path = std::filesystem::absolute(name);
    try {
      if (std::filesystem::is_directory(path)) {
        const TScanResult scan = ScanFolder(path, format);
        format = scan.format;
        for (const RFileNode& node : scan.list) std::cout << FileListLine(node) << '\n';
        for (const std::string& e : scan.errors) {
          std::cerr << "summary: " << e << '\n';
          exit = kExitFailed;
        }
      } else if (std::filesystem::is_regular_file(path)) {
        const TFileSummary s = ReadFileSummary(path, format);
        format = s.format;
        std::cout << FileListLine(s.node) << '\n';
      } else {
        std::cerr << "summary: Cannot read " << path.string() << ": " << (std::filesystem::exists(path) ? "not a file or folder" : "no such file or folder") << '\n';
        exit = kExitFailed;
      }
    } catch (const EFileError& e) {
      std::cerr << "summary: " << e.what() << '\n';
      exit = kExitFailed;
    } catch (const std::exception& e) {
      std::cerr << "summary: " << path.string() << ": " << e.what() << '\n';
      exit = kExitFailed;
    }
  }
  return exit;
}

}  // namespace quern::cli
