// The log of one verify or repair run (TVerifyReport): every finding goes to the log callback and
// makes the run's result false; a repair's finding carries the words of its fix. The record
// messages name the physical record and its RecordID the same way throughout the run.
//
// Threads: as the cursor the run works on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tables/maintenance/maintenance_support.h"

namespace veltra {

inline constexpr std::string_view kErrorFixed = ", error fixed";

class TVerifyReport {
 public:
  TVerifyReport(const TMaintenanceCallbacks& callbacks, bool repair)
      : callbacks_(callbacks), repair_(repair) {}

  bool repair() const { return repair_; }
  // Whether any finding was reported.
  bool found() const { return found_; }
  const TMaintenanceCallbacks& callbacks() const { return callbacks_; }

  // A line that is no finding (the start and completion lines, the rebuild's notes).
  void Note(std::string_view line) const {
    if (callbacks_.Log) callbacks_.Log(line);
  }
  // A finding reported as it stands (the file checks compose their own repair words).
  void Finding(std::string_view line) {
    found_ = true;
    Note(line);
  }
  // A finding whose repair message is the verify message followed by ", error fixed".
  void Fixable(std::string line) {
    if (repair_) line += kErrorFixed;
    Finding(line);
  }
  // Marks the run as having found something that an earlier line reported.
  void MarkFound() { found_ = true; }

  // "physical record # N (logical record ID of ID)"
  static std::string RecordText(uint32_t number, int32_t id) {
    return "physical record # " + std::to_string(number) + " (logical record ID of " +
           std::to_string(id) + ")";
  }

 private:
  const TMaintenanceCallbacks& callbacks_;
  bool repair_;
  bool found_ = false;
};

}  // namespace veltra
