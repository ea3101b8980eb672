// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/dmd.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "config/home.h"
#include "model/decimal.h"
#include "model/format_datetime.h"
#include "store/file_error.h"
#include "store/text_file.h"
#include "store/text_lines.h"

namespace quern {

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::filesystem::path FolderSetting(const std::filesystem::path& home, std::string folder) {
  if (folder.empty()) return {};
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return config::InHome(home, folder).lexically_normal();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text.append(line).append(kCrLf);
  return text;
}

std::string StampText(const TLocalStamp& s) {
  return fmt::format("{:04}.{:02}.{:02} {:02}:{:02}:{:02}", s.year, s.month, s.day, s.hour, s.minute, s.second);
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

Tdmd::Tdmd(std::filesystem::path home, std::filesystem::path appData)
    : home_(std::move(home)), appData_(appData.empty() ? config::UserDataFolder() : std::move(appData)), saveFolder_(home_) {}

// --- settings --------------------------------------------------------------------------

std::int32_t Tdmd::Serial() const {
  std::lock_guard lock(mutex_);
  return serial_;
}

void Tdmd::SetSerial(std::int32_t serial) {
  std::lock_guard lock(mutex_);
  if (serial == serial_) return;
  serial_ = serial;
  ChooseCommandFileLocked();
}

std::string Tdmd::DateTimeFormat() const {
  std::lock_guard lock(mutex_);
  return format_;
}

void Tdmd::SetDateTimeFormat(std::string format) {
  std::lock_guard lock(mutex_);
  format_ = format;
  formatNormal_ = std::move(format);
  UpdateLineFormatLocked();
}

std::string Tdmd::DateTimeFormatVarnek() const {
  std::lock_guard lock(mutex_);
  return formatVarnek_;
}

void Tdmd::SetDateTimeFormatVarnek(std::string format) {
  std::lock_guard lock(mutex_);
  formatVarnek_ = std::move(format);
}

bool Tdmd::VarnekMode() const {
  std::lock_guard lock(mutex_);
  return varnekMode_;
}

void Tdmd::SetVarnekMode(bool on) {
  std::lock_guard lock(mutex_);
  varnekMode_ = on;
  format_ = on ? formatVarnek_ : formatNormal_;
  UpdateLineFormatLocked();
}

std::filesystem::path Tdmd::SaveFolder() const {
  std::lock_guard lock(mutex_);
  return saveFolder_;
}

void Tdmd::SetSaveFolder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  saveFolder_ = folder.empty() ? home_ : FolderSetting(home_, folder);
  ChooseCommandFileLocked();
}

std::filesystem::path Tdmd::LogFolder() const {
  std::lock_guard lock(mutex_);
  return logFolder_;
}

void Tdmd::SetLogFolder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  logFolder_ = FolderSetting(home_, folder);
}

std::string Tdmd::FloatSeparator() const {
  std::lock_guard lock(mutex_);
  return floatSeparator_;
}

void Tdmd::SetFloatSeparator(const std::string& separator) {
  std::lock_guard lock(mutex_);
  floatSeparator_ = separator;
  if (!separator.empty()) SetDecimalSeparator(separator.front());
  UpdateLineFormatLocked();
}

std::string Tdmd::FileMask() const {
  std::lock_guard lock(mutex_);
  return fileMask_;
}

void Tdmd::SetFileMask(std::string mask) {
  std::lock_guard lock(mutex_);
  fileMask_ = std::move(mask);
}

TMoisturePoly Tdmd::Poly() const {
  std::lock_guard lock(mutex_);
  return poly_;
}

void Tdmd::SetPoly(double a, double b, double c) {
  std::lock_guard lock(mutex_);
  poly_ = {a, b, c};
}

std::filesystem::path Tdmd::DataFile() const {
  std::lock_guard lock(mutex_);
  return dataFile_;
}

void Tdmd::SetClock(std::function<TLocalStamp()> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void Tdmd::UpdateLineFormatLocked() {
  const bool usable = floatSeparator_ == "," || floatSeparator_ == ".";
  lineFormat_ = TLineFormat(format_, usable ? floatSeparator_.front() : '.');
}

// --- measurements and data files -------------------------------------------------------

void Tdmd::PridejMereni(TMereni m, std::string_view /*reply*/) {
  std::lock_guard lock(mutex_);
  const bool dated = CheckMereni(m);
  std::string& out = data_.Open();
  if (dated) AppendDataLine(out, m, false, LineFormatLocked());
  data_.Close();
  if (dated && !YearInRange(m.year)) ++outOfRange_;
}

std::size_t Tdmd::OutOfRangeLines() const {
  std::lock_guard lock(mutex_);
  return outOfRange_;
}

std::string Tdmd::InfoToTable(TMereni& m, bool calibrated) {
  if (!CheckMereni(m)) return {};
  return formatLineSimpleMereni(m, calibrated);
}

std::string Tdmd::formatLineSimpleMereni(const TMereni& m, bool calibrated) const {
  std::lock_guard lock(mutex_);
  std::string line;
  AppendDataLine(line, m, calibrated, LineFormatLocked());
  return line;
}

std::string Tdmd::FormatLineSimple(const TMereniTable& table) const {
  std::lock_guard lock(mutex_);
  std::string line;
  if (table.HasCurrent()) AppendTableLine(line, table.Current(), LineFormatLocked());
  return line;
}

void Tdmd::AppendToMereni(TTableOper op, const TMereni& m, TMereniTable& table) {
  const TMoisturePoly poly = Poly();
  std::optional<std::size_t> pos;
  if (op == oEdit) pos = table.Locate([&m](const TMereniRow& row) { return row.Serial == m.serial.view(); });
  TMereniRow row = pos ? table[*pos] : TMereniRow{};
  FillMereniRow(m, poly, row);
  if (pos)
    table.Edit(*pos, std::move(row));
  else
    table.Append(std::move(row));
  if (table.RecordCount() < lastRowCount_) spdlog::debug("kTable: cnt: {}", table.RecordCount());
  lastRowCount_ = table.RecordCount();
}

std::filesystem::path Tdmd::SaveToCSV() {
  std::lock_guard lock(mutex_);
  if (data_.Empty()) data_.Add("File is empty");
  dataFile_ = PrepFileNameLocked(fileMask_, "data", std::to_string(serial_));
  EnsureFolder(dataFile_.parent_path());
  WriteFileNew(dataFile_, data_.Bytes());

  const std::filesystem::path saveLog = saveFolder_ / "logsave.csv";
  std::string entry = Exists(saveLog) ? std::string() : std::string("date;filename;fileSize;dataCount\r\n");
  std::error_code ec;
  const auto size = std::filesystem::file_size(dataFile_, ec);
  entry += fmt::format("{};{};{};{}\r\n", StampText(clock_()), dataFile_.string(),
                       ec ? std::int64_t{-1} : static_cast<std::int64_t>(size), data_.Count());
  AppendToFile(saveLog, entry);
  savedFiles_.push_back({dataFile_, "data", data_.Count()});
  savedFiles_.push_back({saveLog, "logsave"});
  return dataFile_;
}

std::vector<TWrittenFile> Tdmd::TakeSavedFiles() {
  std::lock_guard lock(mutex_);
  return std::exchange(savedFiles_, {});
}

void Tdmd::EmptyKBM() {
  kmMereni.Empty();
  kmMereni.ResetAutoInc();
  std::lock_guard lock(mutex_);
  data_.Clear();
  outOfRange_ = 0;
  binary_.clear();
}

void Tdmd::Mereni_delidx() {
  kmMereni.DropIndex("pkey_idx");
  kmMereni.DropIndex("hum_idx");
}

std::int32_t Tdmd::LastKey() const {
  std::lock_guard lock(mutex_);
  return data_.Empty() ? 0 : static_cast<std::int32_t>(data_.Count() - 1);
}

std::size_t Tdmd::TsDataCount() const {
  std::lock_guard lock(mutex_);
  return data_.Count();
}

void Tdmd::TsDataClear() {
  std::lock_guard lock(mutex_);
  data_.Clear();
  outOfRange_ = 0;
}

std::vector<std::string> Tdmd::DataLines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  lines.reserve(data_.Count());
  for (std::size_t i = 0; i < data_.Count(); ++i) lines.emplace_back(data_.Line(i));
  return lines;
}

void Tdmd::ReserveData(std::size_t lines) {
  std::lock_guard lock(mutex_);
  data_.Reserve(lines);
}

void Tdmd::load_inter(const std::string& path) {
  kbSanda.Empty();
  const std::filesystem::path file = path.size() > 2 ? FolderSetting(home_, path) : std::filesystem::path();
  std::error_code ec;
  if (!file.empty() && std::filesystem::is_regular_file(file, ec)) {
    LoadSoilTable(file, kbSanda);
    return;
  }
  for (const TSandaRow& row : BuiltInSoilProfiles()) kbSanda.Append(row);
}

// --- file naming -----------------------------------------------------------------------

std::filesystem::path Tdmd::ChooseFolderLocked(std::string_view kind) const {
  return quern::ChooseFolder(saveFolder_, logFolder_, kind);
}

std::filesystem::path Tdmd::PrepFileNameLocked(std::string_view mask, std::string_view kind,
                                               std::string_view serialName) const {
  const std::filesystem::path folder = ChooseFolderLocked(kind);
  const TLocalStamp now = clock_();
  if (auto name = FindFreeFileName(folder, mask, kind, serialName, now)) return *name;
  const std::filesystem::path taken = folder / (quern::ApplyFileMask(mask, kind, serialName, 0, now) + ".csv");
  throw EFileNameTaken(fmt::format("No free file name: the file mask \"{}\" gives only names that exist, such as {}",
                                   mask, taken.string()),
                       taken);
}

std::filesystem::path Tdmd::ChooseFolder(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return ChooseFolderLocked(kind);
}

std::string Tdmd::ApplyFileMask(std::string_view mask, std::string_view kind, std::string_view serialName,
                                int counter) const {
  std::lock_guard lock(mutex_);
  return quern::ApplyFileMask(mask, kind, serialName, counter, clock_());
}

std::filesystem::path Tdmd::prepFileName(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return PrepFileNameLocked(fileMask_, kind, std::to_string(serial_));
}

std::filesystem::path Tdmd::prepFileNameMask(std::string_view mask, std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return PrepFileNameLocked(mask, kind, "");
}

// --- retention export ------------------------------------------------------------------

std::string Tdmd::WendelTextLocked() const {
  const TLineFormat& format = LineFormatLocked();
  const char sep = format.decimalSeparator();
  std::string text = "FA=" + FormatFixed(poly_.a, 8, sep) + ", FB=" + FormatFixed(poly_.b, 8, sep) +
                     ", FC=" + FormatFixed(poly_.c, 8, sep) + "\r\n";
  for (const TMereniRow& row : kmMereni.Rows()) {
    AppendInt(text, row.pkey);
    text.append(";").append(row.Serial).append(";");
    format.AppendDateTime(text, row.datetime);
    text += ';';
    AppendInt(text, row.gtm);
    for (double t : {row.t1, row.t2, row.t3}) {
      text += ';';
      AppendFloatToStr(text, t, sep);
    }
    text += ';';
    AppendInt(text, row.hum);
    text += ';';
    AppendFloat(text, row.vol, 4, sep);
    text.append(kCrLf);
  }
  return text;
}

void Tdmd::SaveWendel(const std::filesystem::path& file) const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = WendelTextLocked();
  }
  EnsureFolder(file.parent_path());
  WriteFileReplace(file, text);
}

std::filesystem::path Tdmd::GetWendel() const { return appData_ / "wendel.txt"; }

void Tdmd::SaveWendelRetention() const { SaveWendel(GetWendel()); }

void Tdmd::EmptyWendelFile() const {
  std::error_code ec;
  std::filesystem::remove(GetWendel(), ec);
  if (ec) throw EFileError(fmt::format("Cannot delete {}: {}", GetWendel().string(), ec.message()), GetWendel());
}

// --- command log -----------------------------------------------------------------------

void Tdmd::ChooseCommandFileLocked() {
  try {
    commandLog_.SetFile(PrepFileNameLocked(fileMask_, "command", std::to_string(serial_)));
  } catch (const EFileNameTaken& e) {
    // The lines stay in memory and go to the next file chosen.
    spdlog::error("Command log not written: {}", e.what());
    commandLog_.SetFile({});
  }
}

void Tdmd::PridejCommand(std::string_view line, TCommandDirection direction) {
  std::lock_guard lock(mutex_);
  commandLog_.Add(line, direction);
  FlushCommandLogLocked();
}

void Tdmd::FlushCommandLog() {
  std::lock_guard lock(mutex_);
  FlushCommandLogLocked();
}

void Tdmd::FlushCommandLogLocked() {
  if (serial_ <= 0 || commandLog_.Count() <= 2) return;
  commandLog_.Flush();
  const std::filesystem::path& file = commandLog_.File();
  if (!file.empty() && std::find(commandFiles_.begin(), commandFiles_.end(), file) == commandFiles_.end())
    commandFiles_.push_back(file);
}

void Tdmd::EditLine(std::string_view text) {
  std::lock_guard lock(mutex_);
  commandLog_.EditLine(text);
}

std::vector<std::string> Tdmd::CommandLines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < commandLog_.Count(); ++i) lines.emplace_back(commandLog_.Line(i));
  return lines;
}

std::filesystem::path Tdmd::CommandFile() const {
  std::lock_guard lock(mutex_);
  return commandLog_.File();
}

std::vector<std::filesystem::path> Tdmd::CommandFiles() const {
  std::lock_guard lock(mutex_);
  return commandFiles_;
}

// --- binary list -----------------------------------------------------------------------

void Tdmd::PridejBinary(std::string_view reply) {
  std::lock_guard lock(mutex_);
  binary_.emplace_back(reply);
}

std::vector<std::string> Tdmd::BinaryLines() const {
  std::lock_guard lock(mutex_);
  return binary_;
}

// --- diagnostic table and file ---------------------------------------------------------

void Tdmd::KKToTable(const TMereni& m, TKKTable& table) {
  TKKRow row;
  if (!DecodeDiagnosticRecord(m, row)) return;
  std::string line = DiagnosticLine(row);
  table.Append(std::move(row));
  std::lock_guard lock(mutex_);
  kkLines_.push_back(std::move(line));
}

void Tdmd::clearKKTable() {
  std::lock_guard lock(mutex_);
  kkLines_.clear();
}

std::filesystem::path Tdmd::SaveKKTable() {
  std::lock_guard lock(mutex_);
  if (kkLines_.empty()) return {};
  const std::filesystem::path file = PrepFileNameLocked(fileMask_, "diagnostic", std::to_string(serial_));
  EnsureFolder(file.parent_path());
  WriteFileNew(file, Joined(kkLines_));
  savedFiles_.push_back({file, "diagnostic"});
  return file;
}

std::vector<std::string> Tdmd::KKLines() const {
  std::lock_guard lock(mutex_);
  return kkLines_;
}

// --- header list and file --------------------------------------------------------------

void Tdmd::pridejKKHead(std::string_view name, std::string_view value) {
  std::lock_guard lock(mutex_);
  headLines_.push_back(fmt::format("{};{}", name, value));
}

void Tdmd::ClearKKHeadTable() {
  std::lock_guard lock(mutex_);
  headLines_.clear();
}

std::filesystem::path Tdmd::SaveKKHeadTable() {
  std::lock_guard lock(mutex_);
  const std::filesystem::path file =
      ChooseFolderLocked("head") / (quern::ApplyFileMask(fileMask_, "head", std::to_string(serial_), 0, clock_()) + ".csv");
  EnsureFolder(file.parent_path());
  WriteFileReplace(file, Joined(headLines_));
  savedFiles_.push_back({file, "head"});
  return file;
}

std::vector<std::string> Tdmd::HeadLines() const {
  std::lock_guard lock(mutex_);
  return headLines_;
}

}  // namespace quern
