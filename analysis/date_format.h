// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The date layout of a data file: found from the dates of its lines, or guessed from the
// position of the four-digit year when the lines do not tell.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/format_settings.h"

namespace quern {

// The first line's date has neither "/" nor "." ("Cannot find separator").
class EDateFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The date part of a date-time text: the text before the first blank.
std::string_view DatePart(std::string_view dateTime);
// Whether a date-time text has seconds (hh:nn:ss after its date) / whether a date-time
// format writes them.
bool HasSeconds(std::string_view dateTime);
bool FormatShowsSeconds(std::string_view format);

// The position (0..2) at which two dates differ in integers of fewer than 3 characters
// in b; -1 when there is none or a part of either is not an integer.
int FindDayPosition(std::string_view a, std::string_view b, char dateSeparator);

// A line with nothing but blanks: no data line, so never a sample of the date layout
// (a download that could not date a day leaves such lines).
bool IsBlankLine(std::string_view line);

// Samples the first line and every 96th line (one day at 15 minutes) for a part above
// 12 or a part that changes, counting only lines that are not blank: true when the day
// was found, and fs then holds the layout. EDateFormatError when the first line's date
// has no separator. log gets one line per sample.
bool DetectDateFormat(const std::vector<std::string_view>& lines, TFormatSettings& fs,
                      std::vector<std::string>* log = nullptr);
// The same from the sampled lines alone: samples[k] is line 96 k of a text of lineCount
// lines that are not blank (at least every such line below lineCount - 1, and line 0).
inline constexpr std::size_t kDateSampleStep = 96;
bool DetectDateFormatSamples(const std::vector<std::string_view>& samples, std::size_t lineCount,
                             TFormatSettings& fs, std::vector<std::string>* log = nullptr);

// For a date-time text whose date has no four-digit year: how fs reads it, and that
// its century is a guess. Empty when the year has four digits or the text is no date.
std::string TwoDigitYearNote(std::string_view dateTime, const TFormatSettings& fs);

// A time written in the format is read back as the same time (to the minute) by the
// data-file reader.
bool DateTimeFormatRoundTrips(std::string_view format);

// The fallback: the order from the last part of four characters of the first line's
// date-time text.
void GuessDateFormat(std::string_view dateTime, TFormatSettings& fs);

}  // namespace quern
