// The engine's trigger and error events around record changes. The hooks are the engine core's
// (set by the engine component's events); the cursor is the TTriggerCursor they see, whose
// TriggerRecord is the record the running event is about. A cursor with the no-triggers option
// raises none of them, and then every failure is a Fail.
#include "core/data_engine.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/changes/record_change.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"

namespace veltra {

namespace {

// Shows `record` as the cursor's event record and marks the session as inside a trigger while it
// lives; the values the handler opened through OpenBlobsForTrigger are closed when the event is
// over, the record getting its references back.
class EventRecordScope {
 public:
  EventRecordScope(TDataSession& session, TCursorBlobs& blobs, std::span<uint8_t>& slot,
                   std::span<uint8_t> record)
      : session_(session), blobs_(blobs), slot_(slot), saved_(std::exchange(slot, record)) {
    session_.EnterTrigger();
  }
  ~EventRecordScope() {
    session_.LeaveTrigger();
    blobs_.CloseTriggerValues(slot_);
    slot_ = saved_;
  }
  EventRecordScope(const EventRecordScope&) = delete;
  EventRecordScope& operator=(const EventRecordScope&) = delete;

 private:
  TDataSession& session_;
  TCursorBlobs& blobs_;
  std::span<uint8_t>& slot_;
  std::span<uint8_t> saved_;
};

}  // namespace

void TRecordChange::RaiseTrigger(TTriggerPoint point, std::span<uint8_t> record) {
  const TTriggerHook& hook = cursor_.directory_.engine().Hooks().Trigger;
  if (!hook || cursor_.options_.no_triggers) return;
  EventRecordScope scope(cursor_.directory_.session(), cursor_.Blobs(), cursor_.trigger_record_,
                         record);
  hook(point, cursor_);
}

TDataAction TRecordChange::RaiseErrorEvent(std::exception_ptr error) {
  const TErrorEventHook& hook = cursor_.directory_.engine().Hooks().ErrorEvent;
  if (!hook || cursor_.options_.no_triggers) return TDataAction::daFail;
  EventRecordScope scope(cursor_.directory_.session(), cursor_.Blobs(), cursor_.trigger_record_,
                         record_);
  return hook(kind_, cursor_, record_, error);
}

void TDataCursor::OpenBlobsForTrigger() { Blobs().OpenForTrigger(trigger_record_); }

}  // namespace veltra
