// The multi-process tests of tables and record changes share one table and one kind of session.
//
// The table holds tickets: an auto-increment Id (the primary index), the Writer process that
// made the ticket, that writer's Serial number (unique index "BySerial" over Writer and Serial),
// a Batch number (non-unique index "ByBatch") and a Note.
//
// A SharingSession is one user in one process, with the engine's own lock waits: real sleeps and
// the production retry counts, so that writers of several processes take turns instead of
// failing. Every process makes its own sessions after the fork. TicketProcesses runs the same
// script in several processes at once; Outcome is how a process reports a step to the test.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/data_engine.h"
#include "core/data_types.h"
#include "core/engine_error.h"
#include "storage/data/data_file_test_support.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_definition.h"
#include "support/child_process.h"
#include "tables/cursor/data_cursor.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra::testing {

inline constexpr char kTickets[] = "tickets";
inline constexpr int32_t kIdField = 1;
inline constexpr int32_t kWriterField = 2;
inline constexpr int32_t kSerialField = 3;
inline constexpr int32_t kBatchField = 4;
inline constexpr int32_t kNoteField = 5;
inline constexpr uint8_t kPrimary = 0;
inline constexpr uint8_t kBySerial = 1;
inline constexpr uint8_t kByBatch = 2;
// Every order a ticket can be read in.
inline constexpr std::array<uint8_t, 4> kEveryOrder = {kNaturalOrder, kPrimary, kBySerial,
                                                       kByBatch};

struct SharingSession {
  explicit SharingSession(const std::string& path) {
    session.SetTableFactory(&factory);
    directory = &session.OpenDirectory("Tickets", path, false);
  }

  TDataEngine engine;
  TDataTableFactory factory;
  TDataSession session{engine};
  TDataDirectory* directory = nullptr;
};

inline TIndexDefinition TicketIndex(std::string name, std::vector<int16_t> fields, bool unique) {
  TIndexDefinition definition;
  definition.SetName(name);
  definition.unique = unique;
  for (const int16_t field : fields) definition.AddField(field);
  return definition;
}

// Creates the tickets table, empty, and closes it again.
inline void CreateTickets(SharingSession& user) {
  TTableCreateSpec definition;
  definition.fields = {Field("Id", TDataType::dtInteger, 0, TDataSubType::dsAutoInc),
                       Field("Writer", TDataType::dtSmallInt),
                       Field("Serial", TDataType::dtInteger), Field("Batch", TDataType::dtInteger),
                       Field("Note", TDataType::dtString, 20)};
  definition.properties.index_page_size = 1024;
  definition.properties.blob_block_size = 512;
  definition.primary = TicketIndex("", {kIdField}, true);
  definition.secondaries = {TicketIndex("BySerial", {kWriterField, kSerialField}, true),
                            TicketIndex("ByBatch", {kBatchField}, false)};
  TDataTable table(*user.directory,
                   {.name = std::string(kTickets) + ".dat", .display_name = kTickets});
  table.CreateTableFiles(std::move(definition), {});
  table.CloseTable(false, false);
}

// One ticket as a record holds it; an Id of 0 stands for NULL.
struct Ticket {
  int32_t id = 0;
  int16_t writer = 0;
  int32_t serial = 0;
  int32_t batch = 0;
  std::string note = {};
  int32_t record_id = 0;

  bool operator==(const Ticket&) const = default;
};

// A cursor on the tickets table, open from construction to destruction.
class TicketCursor {
 public:
  explicit TicketCursor(SharingSession& user, const TCursorOptions& options = {})
      : cursor_(*user.directory) {
    cursor_.options() = options;
    cursor_.SetTableName(kTickets);
    cursor_.OpenCursor();
  }

  TDataCursor& operator*() { return cursor_; }
  TDataCursor* operator->() { return &cursor_; }

  // A record holding `ticket`; its Id stays NULL when 0 (the auto-increment fills it).
  std::vector<uint8_t> Record(const Ticket& ticket) {
    std::vector<uint8_t> record(cursor_.RecordSize(), 0);
    Fill(record, ticket);
    return record;
  }

  // Sets the fields of `record` to those of `ticket` (an Id of 0 and an empty note leave the
  // field NULL), leaving its header (record number, RecordID, hash) as it is.
  void Fill(std::span<uint8_t> record, const Ticket& ticket) {
    if (ticket.id == 0) {
      cursor_.SetField(kIdField, record, std::nullopt);
    } else {
      SetInteger(record, kIdField, ticket.id);
    }
    std::array<uint8_t, 2> writer{};
    StoreU16Le(writer.data(), static_cast<uint16_t>(ticket.writer));
    cursor_.SetField(kWriterField, record, std::span<const uint8_t>(writer));
    SetInteger(record, kSerialField, ticket.serial);
    SetInteger(record, kBatchField, ticket.batch);
    cursor_.SetField(kNoteField, record,
                     std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(ticket.note.data()),
                                              ticket.note.size()));
  }

  Ticket TicketOf(std::span<const uint8_t> record) const {
    Ticket ticket;
    std::array<uint8_t, 24> value{};
    if (!cursor_.GetField(kIdField, record, value)) {
      ticket.id = static_cast<int32_t>(LoadU32Le(value.data()));
    }
    cursor_.GetField(kWriterField, record, value);
    ticket.writer = static_cast<int16_t>(LoadU16Le(value.data()));
    cursor_.GetField(kSerialField, record, value);
    ticket.serial = static_cast<int32_t>(LoadU32Le(value.data()));
    cursor_.GetField(kBatchField, record, value);
    ticket.batch = static_cast<int32_t>(LoadU32Le(value.data()));
    value.fill(0);
    if (!cursor_.GetField(kNoteField, record, value)) {
      ticket.note = reinterpret_cast<const char*>(value.data());
    }
    ticket.record_id = RecordIdOf(record);
    return ticket;
  }

  // Inserts `ticket` and returns it as stored (with its Id and RecordID).
  Ticket Insert(const Ticket& ticket) {
    std::vector<uint8_t> record = Record(ticket);
    cursor_.InsertRecord(record);
    return TicketOf(cursor_.CurrentRecord());
  }

  // Every live ticket of `order`, first to last.
  std::vector<Ticket> Walk(uint8_t order) {
    cursor_.SelectIndex(order);
    std::vector<Ticket> tickets;
    std::vector<uint8_t> record(cursor_.RecordSize());
    cursor_.FirstRecord();
    while (cursor_.GetNextRecord(record) == 0) {
      if (!IsDeletedRecord(record)) tickets.push_back(TicketOf(record));
    }
    return tickets;
  }

  // The first ticket of the primary order, the cursor standing on it after following the changes
  // of other users; its record is the copy an edit starts from.
  std::vector<uint8_t> ReadFirst() {
    cursor_.SelectIndex(kPrimary);
    cursor_.RefreshCursor();
    std::vector<uint8_t> record(cursor_.RecordSize());
    cursor_.FirstRecord();
    if (cursor_.GetNextRecord(record) != 0) record.clear();
    return record;
  }

  // ReadFirst, and that copy read for editing (GetCurrentRecord with lock): under the pessimistic
  // protocol the record stays locked until the edit ends. std::runtime_error when there is no
  // ticket; engine errors propagate.
  std::vector<uint8_t> ReadFirstForEdit() {
    std::vector<uint8_t> record = ReadFirst();
    if (record.empty() || cursor_.GetCurrentRecord(record, true) != 0) {
      throw std::runtime_error("no ticket to edit");
    }
    return record;
  }

 private:
  void SetInteger(std::span<uint8_t> record, int32_t field, int32_t value) {
    std::array<uint8_t, 4> stored{};
    StoreU32Le(stored.data(), static_cast<uint32_t>(value));
    cursor_.SetField(field, record, std::span<const uint8_t>(stored));
  }

  TDataCursor cursor_;
};

// Tickets in Id order.
inline std::vector<Ticket> ById(std::vector<Ticket> tickets) {
  std::sort(tickets.begin(), tickets.end(),
            [](const Ticket& a, const Ticket& b) { return a.id < b.id; });
  return tickets;
}

// What a child tells its parent about one step: "ok", "error <code>" for an engine error, or
// "failed <what>" for any other exception.
template <typename Step>
std::string Outcome(Step&& step) {
  try {
    step();
  } catch (const EVELTRAEngineError& error) {
    return "error " + std::to_string(error.EngineCode());
  } catch (const std::exception& error) {
    return std::string("failed ") + error.what();
  }
  return "ok";
}

// Processes that work on the tickets table at the same time, numbered from 1 (their writer
// number). Each is forked when the object is made, before the test opens anything; Run then has
// each make its session and cursor (the table must exist by then) and, once all have, run its
// script.
class TicketProcesses {
 public:
  using Script = std::function<void(TicketCursor& cursor, int16_t writer)>;
  using Configure = std::function<void(TDataSession& session)>;

  // `configure` sets up each process's session before its cursor opens.
  TicketProcesses(const std::string& path, int16_t count, Script script, Configure configure = {}) {
    for (int16_t writer = 1; writer <= count; ++writer) {
      processes_.push_back(std::make_unique<ChildProcess>([=](ParentLink& link) {
        link.Receive();
        SharingSession user(path);
        if (configure) configure(user.session);
        std::optional<TicketCursor> cursor;
        const std::string opened = Outcome([&] { cursor.emplace(user); });
        link.Send(opened);
        link.Receive();
        link.Send(opened == "ok" ? Outcome([&] { script(*cursor, writer); }) : opened);
        return 0;
      }));
    }
  }

  // What each process came to: "ok" when it opened its cursor, ran its script and ended
  // normally, else the first thing that went wrong.
  std::vector<std::string> Run() {
    std::vector<std::string> outcomes;
    for (auto& process : processes_) process->Send("open");
    for (auto& process : processes_) outcomes.push_back(process->Receive());
    for (auto& process : processes_) process->Send("run");
    for (size_t i = 0; i < processes_.size(); ++i) {
      const std::string ran = processes_[i]->Receive();
      const int status = processes_[i]->Wait();
      if (outcomes[i] == "ok") outcomes[i] = ran;
      if (outcomes[i] == "ok" && status != 0) outcomes[i] = "exit status " + std::to_string(status);
    }
    return outcomes;
  }

 private:
  std::vector<std::unique_ptr<ChildProcess>> processes_;
};

}  // namespace veltra::testing
