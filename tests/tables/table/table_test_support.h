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

struct TableSession {
  explicit TableSession(const std::string& path) {
    TEngineSettings settings = engine.Settings();
    settings.TableReadLock = {.WaitTime = 1, .RetryCount = 2};
    settings.TableWriteLock = {.WaitTime = 1, .RetryCount = 2};
    settings.TableTransLock = {.WaitTime = 1, .RetryCount = 2};
    engine.UpdateSettings(settings);
    session.SetTableFactory(&factory);
    session.SetLockRetryCount(2);
    session.SetLockWaitTime(1);
    session.SetDirectoryLockOptions({.sleeper = [this](uint32_t) {
      ++sleeps;
      if (on_sleep) on_sleep();
    }});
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
