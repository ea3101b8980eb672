// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The memory download of a logger: block transactions over the read commands ("D" raw,
// "E" decoded), pointer moves, the search for data after erased memory and for the
// first record of a date, the bookmark, the memory state and the battery estimate, the
// NB-IoT download, and the re-decoding of a saved log.
//
// Every record decoded from one reply goes to the window with BlockOper 0; a marker
// after the reply commits the block (BlockOper 1, BlockID the running block number) or
// discards it (BlockOper 2) before it is read again, so a record reaches the data file
// only from a block whose end matched the logger's pointer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/thr_context.h"
#include "model/cap_rec.h"
#include "model/mereni.h"
#include "parser/record_decoder.h"

namespace quern {

// Consecutive rejections of one block after which the download gives up.
inline constexpr int kMaxBlockRejections = 5;
// Failed exchanges in a row after which a download ends: a logger taken off the platform
// never answers again.
inline constexpr int kMaxReadTimeOuts = 10;
// Reads one search step may repeat before it gives up (failed reads, erased replies).
inline constexpr int kMaxSearchReads = 64;

// The result of NextDayRecord: the date record that opens the next day.
struct TDayRecord {
  bool found = false;
  std::uint32_t address = 0;
  TDateTime date = 0;  // date and time of the record
  std::string line;    // the decoded record as the logger sent it
};

class TMemoryDownload {
 public:
  explicit TMemoryDownload(ThrContext& thr) : thr_(thr) {}

  // Reads the memory from the start rule (or `start` when not 0) to the end pointer.
  // With `firstOnly` it stops at the first dated record (the memory-state read).
  void Download(bool firstOnly, std::uint32_t start, TCapRec& cap);
  // Reads again from `start` (the last committed block, when the window missed it) into
  // the same data store: what was committed stays, the numbering and the decoding go on
  // from where they stood at that block.
  void Resume(std::uint32_t start, TCapRec& cap);
  // The download of an NB-IoT logger.
  void Download97(std::uint32_t start, TCapRec& cap);

  // Sets and reads back the read pointer.
  bool GotoAddress(std::uint32_t a);
  // Sets the read pointer to a block start to read it again; false when it failed.
  bool RestartBlock(std::uint32_t a);
  bool ReadBookmark(TCapRec& cap);
  void SetBookmark(bool verbose);
  // End pointer and the logger clock. An unreadable clock raises EConvertError.
  void ReadCapacity(TCapRec& cap);
  // Where data resumes after erased memory between a and c; 0 when not found.
  std::uint32_t FindDataEnd(std::uint32_t a, std::uint32_t c);
  void SeekToDate(TCapRec& R, TDateTime date);
  TDayRecord NextDayRecord(std::uint32_t a);

  // Re-decodes a saved log; records go to onMereni, progress to onBar.
  void reShrot(const std::filesystem::path& file, const std::function<void(const TMereni&)>& onMereni,
               const std::function<void(std::int32_t)>& onBar);

  // Decodes the closing line of a reply into State().fMereni (through the record
  // decoder the packet parser shares); false for a line it cannot read.
  bool DecodeEventLine(std::string_view line);
  // Cuts the raw records from the front of a reply and decodes them; returns the rest.
  // `records` receives their number, `kind` 2 when one was a measurement, 1 when only
  // date or diagnostic records, 0 when none.
  std::string_view SplitDataReply(std::string_view reply, std::uint32_t address, int& records,
                                  int& kind);

  // Records decoded by the running download.
  std::int32_t Decoded() const { return n_; }
  // The last download read up to the end pointer and gave every measurement its date
  // (false while one runs, and after one that ended early).
  bool ReachedEnd() const { return reachedEnd_; }
  // Measurements of the last download that no date record dated.
  std::int32_t Undated() const { return undated_; }

 private:
  // The decoding state that a rejected block must not change.
  struct TDecodeSnapshot {
    TMereni fMereni, fStareMereni, fPredDat;
    TDateTime fDat = 0;
    std::int32_t fEventsCount = 0;
    bool fParserVarnek = false, fFw23Fix = false;

    static TDecodeSnapshot Take(const TThrState& s);
    void Restore(TThrState& s) const;
  };
  // Where a Resume starts: the last committed block and the decoding at its start.
  struct TResumePoint {
    bool valid = false;
    std::uint32_t address = 0;
    TDecodeSnapshot decoding;
    std::int32_t decoded = 0;
  };

  // One record as the logger sent it: a raw record of a "D" reply or a decoded line.
  struct TRecordText {
    std::uint32_t address = 0;
    std::string text;
  };

  void Read(bool firstOnly, std::uint32_t start, TCapRec& cap, bool resume);
  // Decodes, without posting anything, the records from the date record before `from` up
  // to `from`, so a read that starts between two date records dates its first day. False
  // when no date record was found.
  bool ReadBackToDate(std::uint32_t from);
  // The records [lo, hi) in address order; false when the logger did not give them.
  bool ReadRecords(std::uint32_t lo, std::uint32_t hi, std::vector<TRecordText>& out);
  void Post(TMereni m);
  void PostMarker(std::uint8_t oper);
  void PrepareDecoder();
  // A download starts with nothing learned from the logger read before it: no date, no
  // previous record, numbering from 0.
  void ResetDecoding();
  void SyncFromDecoder();
  void SyncToDecoder();
  enum class ZeroVerdict { kGoOn, kNextTurn, kEnd };
  ZeroVerdict ZeroRecord(std::string& reply, std::uint32_t start);
  void FinishDownload(bool firstOnly, bool stop, int rejections, TCapRec& cap);
  // Writes the committed records to a new data file.
  void SaveDataFile();
  bool SetPointer(std::uint32_t a);
  std::string ReadRecordAt(std::uint32_t a, bool& ok);

  ThrContext& thr_;
  TRecordDecoder decoder_;
  // Counters of the running download: pointer, expected address, records decoded, and
  // the raw records of the last reply (taken back when its block is read again).
  std::uint32_t r_ = 0;
  std::uint32_t o_ = 0;
  std::int32_t n_ = 0;
  std::int32_t lastRecords_ = 0;
  std::uint32_t last_ = 0;
  std::int32_t pending_ = 0;   // records posted since the last marker
  bool reachedEnd_ = false;
  bool muted_ = false;             // decoding without posting (the read back to a date)
  std::int32_t undated_ = 0;       // committed measurements without a date
  std::int32_t undatedPending_ = 0;  // of those posted since the last marker
  bool dateProgress_ = false;  // progress over days (repair mode) started
  TDateTime dayZero_ = 0;
  const std::function<void(const TMereni&)>* sink_ = nullptr;  // reShrot's receiver
  TResumePoint resume_;
};

// Capacity figures of the info step.
struct TCapacityFigures {
  std::uint8_t CapUsed = 0;
  std::int32_t APCDays = 0;
  double APCYears = 0;
  TDateTime APCDate = 0;
};
TCapacityFigures CapacityFigures(const TCapRec& cap, TDateTime now);
// The battery estimate in per cent from the memory state.
std::uint8_t BatteryEstimate(const TCapRec& cap, TDateTime now);

}  // namespace quern
