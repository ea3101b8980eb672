// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive's tables and their migrations, in one place.
#include "archive/db.h"

namespace quern::archive {

// The schema version this program writes.
int CurrentSchemaVersion();
// The version an archive holds (0 for a new, empty database).
int SchemaVersion(TDb& db);
// Brings the database to the current version, each step in its own transaction.
// EArchiveError for an archive made by a newer program.
void Migrate(TDb& db);

}  // namespace quern::archive
