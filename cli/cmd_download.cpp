// quern-cli download: the reading loop headless, with the options of quern.ini.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/link_options.h"
#include "engine/download_session.h"
#include "model/datetime.h"
#include "model/format_datetime.h"
#include "store/dmd.h"

namespace quern::cli {

namespace {

// Streams through the file: a full memory's data file need not be held a second time.
std::size_t CountLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, 1 << 16> chunk;
  std::size_t n = 0;
  char before = 0, last = 0;  // the last two bytes of the file so far
  bool any = false;
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < got; ++i) {
      before = last;
      last = chunk[i];
      if (before == '\r' && last == '\n') ++n;
    }
    any = true;
  }
  if (any && !(before == '\r' && last == '\n')) ++n;
  return n;
}

// The progress line on a terminal: addresses read of the end pointer, records, speed.
class ProgressLine {
 public:
  explicit ProgressLine(bool terminal) : terminal_(terminal) {}
  void Bar(const TBar& bar) {
    if (bar.typ == tProBar) {
      if (bar.pos < -1) {
        max_ = -bar.pos;
        start_ = std::chrono::steady_clock::now();
        records_ = 0;
      } else if (bar.pos >= 0) {
        pos_ = bar.pos;
      }
      Draw();
    } else if (bar.typ == tLog) {
      Clear();
      std::cerr << DevStateName(bar.devState);
      if (!bar.msg.empty()) std::cerr << ": " << bar.msg.view();
      std::cerr << '\n';
    }
  }
  void Record() { ++records_; }
  void Clear() {
    if (terminal_ && drawn_) std::cerr << "\r\033[K";
    drawn_ = false;
  }

 private:
  void Draw() {
    if (!terminal_ || max_ <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const double part = std::min(1.0, static_cast<double>(pos_) / max_);
    const int width = 30;
    const int full = static_cast<int>(part * width);
    const double secs = std::chrono::duration<double>(now - start_).count();
    std::cerr << fmt::format("\r[{}{}] ${:06X}/${:06X} {} records {:.0f} rec/s\033[K", std::string(full, '#'),
                             std::string(width - full, '.'), pos_, max_, records_,
                             secs > 0 ? records_ / secs : 0.0);
    drawn_ = true;
  }

  bool terminal_;
  bool drawn_ = false;
  std::int64_t max_ = 0, pos_ = 0, records_ = 0;
  std::chrono::steady_clock::time_point start_{}, lastDraw_{};
};

}  // namespace

int RunDownload(const Args& args, const Context& context) {
  LinkChoice choice;
  std::unique_ptr<config::TIniLoad> ini;
  TThrSettings settings;
  std::unique_ptr<Tdmd> dmd;
  int count = 0;
  try {
    choice = ParseLinkChoice(args);
    ini = std::make_unique<config::TIniLoad>(context.ini, context.home);
    settings = ThreadSettings(*ini, context.home);
    if (auto out = args.value("out")) settings.SaveFolder = *out;
    if (auto n = args.value("count")) {
      count = std::stoi(*n);
      if (count < 0) throw UsageError("--count must be 0 or more");
    }
    const int starts = args.has("bookmark") + args.has("all") + args.has("from");
    if (starts > 1) throw UsageError("--bookmark, --all and --from exclude each other");
    if (args.has("bookmark")) {
      settings.ReadFromBookMark = true;
      settings.ReadFromDate = false;
    } else if (args.has("all")) {
      settings.ReadFromBookMark = false;
      settings.ReadFromDate = false;
    } else if (auto from = args.value("from")) {
      int y = 0, m = 0, d = 0;
      TDateTime date = 0;
      if (std::sscanf(from->c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || !TryEncodeDate(y, m, d, date))
        throw UsageError("--from takes a date YYYY-MM-DD");
      settings.ReadFromDate = true;
      settings.ReadFromBookMark = false;
      settings.ReadDate = date;
    }
    std::filesystem::path folder = settings.SaveFolder;
    if (folder.is_relative()) folder = context.home / folder;
    std::filesystem::create_directories(folder);
    settings.SaveFolder = folder.string();
    dmd = MakeDataModule(*ini, context.home, settings.SaveFolder);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << "download: " << e.what() << "\n";
    return kExitFailed;
  }

  // SIGINT and SIGTERM are taken as a stop request between messages (never by a handler),
  // so the threads started below inherit the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto link = MakeChosenLink(choice, *ini, context.home);
  if (!link.link) {
    std::cerr << "download: " << link.error << "\n";
    return 3;
  }
  TDownloadSession session(*dmd, context.home, std::move(link.link), settings);
  ProgressLine progress(isatty(STDERR_FILENO) != 0);
  auto wireBase = std::chrono::nanoseconds(0);
  auto tookBase = std::chrono::steady_clock::now();
  session.OnBar = [&](const TBar& bar) {
    progress.Bar(bar);
    if (bar.typ == tLog && bar.devState == tStartReadData) tookBase = std::chrono::steady_clock::now();
    if (choice.wireTiming && link.sim && bar.typ == tLog && bar.devState == tReadOK) {
      const auto wire = link.sim->WireTime();
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - tookBase).count();
      std::cout << fmt::format("wire {:.3f} took {:.3f}", std::chrono::duration<double>(wire - wireBase).count(),
                               took)
                << std::endl;
      wireBase = wire;
    }
  };
  session.OnMereni = [&](const TMereni& m) {
    if (m.BlockOper == 0) progress.Record();
  };
  session.OnSaved = [&](const std::filesystem::path& p) {
    progress.Clear();
    std::cout << "saved " << p.string() << ' ' << CountLines(p) << " lines" << std::endl;
  };
  session.StopRequested = [&] {
    sigset_t pending;
    sigpending(&pending);
    if (!sigismember(&pending, SIGINT) && !sigismember(&pending, SIGTERM)) return false;
    int sig = 0;
    sigwait(&stopSignals, &sig);
    return true;
  };
  const int result = session.Run(count);
  progress.Clear();
  if (result == kSessionNoAdapter) {
    std::cerr << "download: " << NoAdapterText(session.Thread().Nip()) << "\n";
    return 3;
  }
  return result == kSessionFailed ? 4 : kExitOk;
}

}  // namespace quern::cli
