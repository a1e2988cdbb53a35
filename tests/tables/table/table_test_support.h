// A session on a database directory with real table objects, short lock retries and counted
// sleeps (a test may hook into them), and the sample table the open-table tests create: a name, a
// game number and, when asked, a memo (which gives the table a BLOB file).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/data_engine.h"
#include "core/data_types.h"
#include "storage/data/data_file_test_support.h"
#include "storage/data/field_definition.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra::testing {

inline TTableCreateSpec SampleTable(bool with_memo) {
  TTableCreateSpec spec;
  spec.fields = {Field("Name", TDataType::dtString, 10), Field("Game", TDataType::dtSmallInt)};
  if (with_memo) {
    spec.fields.push_back(Field("Notes", TDataType::dtBlob, 0, TDataSubType::dsMemo));
  }
  spec.properties.index_page_size = 1024;
  spec.properties.blob_block_size = 512;
  return spec;
}

// A session on `path` whose lock retries are few and counted instead of slept (`sleeps`,
// `on_sleep`); with `real_waits` they are slept, as long as a busy machine may need for another
// process to finish its turn.
struct TableSession {
  explicit TableSession(const std::string& path, bool real_waits = false) {
    TEngineSettings settings = engine.Settings();
    const TLockRetrySettings retries = real_waits
                                           ? TLockRetrySettings{.WaitTime = 10, .RetryCount = 500}
                                           : TLockRetrySettings{.WaitTime = 1, .RetryCount = 2};
    settings.TableReadLock = retries;
    settings.TableWriteLock = retries;
    settings.TableTransLock = retries;
    engine.UpdateSettings(settings);
    session.SetTableFactory(&factory);
    session.SetLockRetryCount(static_cast<uint8_t>(real_waits ? 200 : 2));
    session.SetLockWaitTime(real_waits ? 10 : 1);
    if (!real_waits) {
      session.SetDirectoryLockOptions({.sleeper = [this](uint32_t) {
        ++sleeps;
        if (on_sleep) on_sleep();
      }});
    }
    directory = &session.OpenDirectory("Draws", path, false);
  }

  TDataTable& Open(const std::string& name, bool exclusive = false) {
    return static_cast<TDataTable&>(directory->OpenTable(
        {.name = name + ".dat", .display_name = name, .exclusive = exclusive}));
  }
  // Creates the sample table and closes it again.
  void Create(const std::string& name, bool with_memo = false, std::string_view password = {}) {
    TDataTable table(*directory, {.name = name + ".dat", .display_name = name});
    table.CreateTableFiles(SampleTable(with_memo), password);
    table.CloseTable(false, false);
  }

  TDataEngine engine;
  TDataTableFactory factory;
  TDataSession session{engine};
  TDataDirectory* directory = nullptr;
  int sleeps = 0;
  // Called at each counted sleep of a lock retry: a test's hook into another process's turn.
  std::function<void()> on_sleep;
};

}  // namespace veltra::testing
