// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/format_settings.h"
#include "model/mereni.h"
#include "store/command_log.h"
#include "store/data_line.h"
#include "store/data_lines.h"
#include "store/file_naming.h"
#include "store/kk_row.h"
#include "store/mereni_row.h"
#include "store/soil_profile.h"

namespace quern {

enum TTableOper { oAppend, oEdit };

// A file the data module wrote, for announcing it.
struct TWrittenFile {
  std::filesystem::path path;
  std::string kind;          // "data", "logsave", "diagnostic", "head", "command", "partial"
  std::size_t records = 0;   // lines of a data file
  bool partial = false;      // a data file of a download that did not reach its end
};

// The data module: the measurement, diagnostic and soil tables, the data-line list of
// the current download, and the naming and writing of every file the program produces
// (data files, logsave.csv, the command log, the diagnostic and header files, the
// retention export). One instance lives for the whole run.
//
// The device thread and the user-interface thread both call it: settings, lists and
// files are guarded by one lock; the tables are not (each is filled by one thread at a
// time, as the download hands over from the device thread to the window).
class Tdmd {
 public:
  // home: the folder relative settings are taken from; appData: where the retention
  // file lives.
  explicit Tdmd(std::filesystem::path home, std::filesystem::path appData = {});
  Tdmd(const Tdmd&) = delete;
  Tdmd& operator=(const Tdmd&) = delete;

  // --- settings --------------------------------------------------------------------
  std::int32_t Serial() const;
  void SetSerial(std::int32_t serial);  // a different value re-chooses the command-log file

  std::string DateTimeFormat() const;
  void SetDateTimeFormat(std::string format);  // also the normal format
  std::string DateTimeFormatVarnek() const;
  void SetDateTimeFormatVarnek(std::string format);
  bool VarnekMode() const;
  void SetVarnekMode(bool on);  // on: the Varnek format; off: the normal one again

  // A path that is not absolute is taken inside the home folder ("\" counts as "/").
  std::filesystem::path SaveFolder() const;
  void SetSaveFolder(const std::string& folder);  // re-chooses the command-log file
  std::filesystem::path LogFolder() const;
  void SetLogFolder(const std::string& folder);   // empty: no log folder

  // The decimal separator of every number this module writes; its first character also
  // becomes the process-wide decimal separator.
  std::string FloatSeparator() const;
  void SetFloatSeparator(const std::string& separator);

  std::string FileMask() const;
  void SetFileMask(std::string mask);
  std::string Separator() const { return ";"; }

  TMoisturePoly Poly() const;
  void SetPoly(double a, double b, double c);

  std::int32_t DataCount() const { return static_cast<std::int32_t>(TsDataCount()); }
  std::filesystem::path DataFile() const;

  // The local clock for %DATE% and %TIME% (tests fix it).
  void SetClock(std::function<TLocalStamp()> clock);

  // --- tables ----------------------------------------------------------------------
  TMereniTable kmMereni;
  TKKTable kkTable;
  TSandaTable kbSanda;

  // --- measurements and data files --------------------------------------------------
  // Adds the data line of a committed measurement (empty when it has no date).
  void PridejMereni(TMereni m, std::string_view reply = {});
  // Lines of the data-line list dated outside 2001..2099 (since it was last emptied).
  std::size_t OutOfRangeLines() const;
  // Checks and mends the measurement (see CheckMereni) and returns its data line. The
  // calibrated line takes the water content the calibration put into v_full.
  std::string InfoToTable(TMereni& m, bool calibrated);
  std::string formatLineSimpleMereni(const TMereni& m, bool calibrated) const;
  // The table line of the table's current row.
  std::string FormatLineSimple(const TMereniTable& table) const;
  void AppendToMereni(TTableOper op, const TMereni& m, TMereniTable& table);

  // Writes the data-line list ("File is empty" when there is none) to a new data file,
  // logs it in logsave.csv and returns its path. Raises EFileError, or EFileNameTaken
  // when the file mask gives no free name; the lines stay in the list.
  std::filesystem::path SaveToCSV();

  // The last line of a data file as a measurement, its date read with fs (the file's
  // date format where it was detected); idx -1 when the file does not exist, -2 when it
  // has no lines, -3 when its last line is blank.
  static TMereni loadLastLine(const std::filesystem::path& file,
                              const TFormatSettings& fs = DefaultFormatSettings());

  void EmptyKBM();
  void Mereni_delidx();
  std::int32_t LastKey() const;
  std::size_t TsDataCount() const;
  void TsDataClear();
  std::vector<std::string> DataLines() const;  // a copy, for display and tests
  void ReserveData(std::size_t lines);

  // Empties kbSanda and fills it from a soil file, or with the built-in rows when the
  // path is too short or no such file exists.
  void load_inter(const std::string& path);

  // The files written since the last call, in order (the command log, which grows line
  // by line, is not among them).
  std::vector<TWrittenFile> TakeSavedFiles();

  // --- file naming -----------------------------------------------------------------
  std::filesystem::path ChooseFolder(std::string_view kind) const;
  std::string ApplyFileMask(std::string_view mask, std::string_view kind, std::string_view serialName,
                            int counter) const;
  // A free name for the kind in its folder; EFileNameTaken when there is none.
  std::filesystem::path prepFileName(std::string_view kind) const;
  std::filesystem::path prepFileNameMask(std::string_view mask, std::string_view kind) const;

  // --- retention export ------------------------------------------------------------
  void SaveWendel(const std::filesystem::path& file) const;
  std::filesystem::path GetWendel() const;
  void SaveWendelRetention() const;
  void EmptyWendelFile() const;
  // Appends the rows of the retention file to kmMereni; the number of rows read.
  std::size_t LoadWendel();

  // --- command log -----------------------------------------------------------------
  // Adds a command (">> ") or reply ("<<") line and, once a serial is set and more
  // than two lines exist, brings the command-log file up to date.
  void PridejCommand(std::string_view line, TCommandDirection direction);
  void EditLine(std::string_view text);
  // Brings the command-log file up to date now, as the next command would.
  void FlushCommandLog();
  std::vector<std::string> CommandLines() const;
  std::filesystem::path CommandFile() const;
  // Every command-log file written in this run, in the order they were first written
  // (one per logger: each serial set chooses a new file).
  std::vector<std::filesystem::path> CommandFiles() const;

  // --- binary list -----------------------------------------------------------------
  void PridejBinary(std::string_view reply);
  std::vector<std::string> BinaryLines() const;

  // --- diagnostic table and file ---------------------------------------------------
  void KKToTable(const TMereni& m, TKKTable& table);
  void clearKKTable();
  // Writes the diagnostic lines, when there are any, to a new "diagnostic" file; the
  // path written or empty.
  std::filesystem::path SaveKKTable();
  std::vector<std::string> KKLines() const;

  // --- header list and file --------------------------------------------------------
  void pridejKKHead(std::string_view name, std::string_view value);
  void ClearKKHeadTable();
  // Replaces the "head" file of the current serial (counter 0); returns its path.
  std::filesystem::path SaveKKHeadTable();
  std::vector<std::string> HeadLines() const;

 private:
  // The helpers below expect the lock to be held.
  const TLineFormat& LineFormatLocked() const { return lineFormat_; }
  void UpdateLineFormatLocked();
  std::filesystem::path ChooseFolderLocked(std::string_view kind) const;
  std::filesystem::path PrepFileNameLocked(std::string_view mask, std::string_view kind,
                                           std::string_view serialName) const;
  void ChooseCommandFileLocked();
  void FlushCommandLogLocked();
  std::string WendelTextLocked() const;

  std::filesystem::path home_;
  std::filesystem::path appData_;
  std::function<TLocalStamp()> clock_ = LocalStampNow;

  mutable std::mutex mutex_;
  std::int32_t serial_ = 0;
  std::filesystem::path saveFolder_;
  std::filesystem::path logFolder_;
  std::string floatSeparator_ = ".";
  std::string fileMask_{kDefaultFileMask};
  TMoisturePoly poly_;

  std::string format_ = "yyyy.mm.dd hh:nn";
  std::string formatNormal_ = "yyyy.mm.dd hh:nn";
  std::string formatVarnek_ = "dd.mm.yyyy hh:nn:ss";
  bool varnekMode_ = false;
  TLineFormat lineFormat_;
  TDataLines data_;
  std::size_t outOfRange_ = 0;  // lines of data_ dated outside 2001..2099
  std::vector<std::string> binary_;
  std::filesystem::path dataFile_;

  TCommandLog commandLog_;
  std::vector<std::filesystem::path> commandFiles_;

  std::size_t lastRowCount_ = 0;
  std::vector<std::string> kkLines_;
  std::vector<std::string> headLines_;
  std::vector<TWrittenFile> savedFiles_;
};

}  // namespace quern
