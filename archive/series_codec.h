// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run of a logger's records packed into bytes: every field as the difference to the
// record before, in variable-length integers, so a run of 15-minute records takes about
// ten bytes a record. Values are kept exactly: one that is not a multiple of 1/16 is
// stored as its eight bytes.
#include <span>
#include <vector>

#include "archive/db.h"
#include "archive/record.h"

namespace quern::archive {

// Records in a chunk at most.
inline constexpr std::size_t kChunkRecords = 1024;

TBlob EncodeRecords(std::span<const TRecord> records);
// Appends the records of data to out. EArchiveError when data is damaged.
void DecodeRecords(const TBlob& data, std::vector<TRecord>& out);

}  // namespace quern::archive
