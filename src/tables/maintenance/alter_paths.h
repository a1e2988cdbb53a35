// The two ways an alter changes a table (restructure.h), and the data-loss questions they share.
//
// Threads: as the cursor the alter works on.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/engine_error.h"
#include "tables/maintenance/maintenance_support.h"
#include "tables/maintenance/table_definition.h"

namespace veltra {

class TDataCursor;

// The data-loss callback of one run: once an answer set StopAsking, later losses are taken as
// answered with Continue set.
class TDataLossQuestions {
 public:
  explicit TDataLossQuestions(const TMaintenanceCallbacks& callbacks) : callbacks_(callbacks) {}

  // A value given up (a field dropped or a value that does not convert): whether to go on. Without
  // a callback the value is given up.
  bool GiveUpValue(TDataLossCause cause, std::string_view field_name);
  // Whether records may be left out at all: only a callback can agree to it; without one the
  // error that stopped a record's change propagates.
  bool DecidesRecords() const { return static_cast<bool>(callbacks_.DataLost); }
  // A record left out because `error` stopped its change: whether to go on without it.
  // REQUIRES: DecidesRecords().
  bool LeaveOutRecord(const EVELTRAEngineError& error);

 private:
  bool Ask(TDataLossCause cause, std::string_view context);

  const TMaintenanceCallbacks& callbacks_;
  bool stop_asking_ = false;
};

// The full restructure: every live record of the table `cursor` has open (exclusively) is copied,
// in natural order, into a new table of structure `wanted` (validated), each new field i taking
// the value of the old field `replaces[i]` (0: none, the field's default); the new table then
// takes the old one's place (its files going to the backup names unless `no_backup`). A cleared
// Continue leaves the table as it was. The cursor is closed at the end.
void RunFullRestructure(TDataCursor& cursor, const TTableDefinition& wanted,
                        std::span<const int32_t> replaces, bool no_backup,
                        const TMaintenanceCallbacks& callbacks);

}  // namespace veltra
