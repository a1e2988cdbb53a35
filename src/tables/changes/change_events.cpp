// The engine's trigger and error events around record changes. The hooks are the engine core's
// (set by the engine component's events); the cursor is the TTriggerCursor they see, whose
// TriggerRecord is the record the running event is about. A cursor with the no-triggers option
// raises none of them, and then every failure is a Fail.
#include "core/data_engine.h"
#include "tables/changes/record_change.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

namespace {

// Shows `record` as the cursor's event record while it lives.
class EventRecordScope {
 public:
  EventRecordScope(std::span<uint8_t>& slot, std::span<uint8_t> record)
      : slot_(slot), saved_(std::exchange(slot, record)) {}
  ~EventRecordScope() { slot_ = saved_; }
  EventRecordScope(const EventRecordScope&) = delete;
  EventRecordScope& operator=(const EventRecordScope&) = delete;

 private:
  std::span<uint8_t>& slot_;
  std::span<uint8_t> saved_;
};

}  // namespace

void TRecordChange::RaiseTrigger(TTriggerPoint point, std::span<uint8_t> record) {
  const TTriggerHook& hook = cursor_.directory_.engine().Hooks().Trigger;
  if (!hook || cursor_.options_.no_triggers) return;
  EventRecordScope scope(cursor_.trigger_record_, record);
  hook(point, cursor_);
}

TDataAction TRecordChange::RaiseErrorEvent(std::exception_ptr error) {
  const TErrorEventHook& hook = cursor_.directory_.engine().Hooks().ErrorEvent;
  if (!hook || cursor_.options_.no_triggers) return TDataAction::daFail;
  EventRecordScope scope(cursor_.trigger_record_, record_);
  return hook(kind_, cursor_, record_, error);
}

void TDataCursor::OpenBlobsForTrigger() {
  // No BLOB value can be opened for reading yet (tables/blob); the handlers see the references.
}

}  // namespace veltra
