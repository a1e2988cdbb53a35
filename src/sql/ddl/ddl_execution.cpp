#include "sql/ddl/ddl_execution.h"

#include <memory>
#include <string>

#include "expressions/type_verification.h"
#include "platform/ascii_text.h"
#include "sql/ddl/ddl_binding.h"
#include "sql/ddl/ddl_target.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/delimited_text.h"
#include "tables/maintenance/index_maintenance.h"
#include "tables/maintenance/restructure.h"
#include "tables/maintenance/table_files.h"
#include "tables/maintenance/verify_repair.h"
#include "tables/sessions/data_directory.h"

namespace veltra {

namespace {

// The index name that means the primary index in DROP INDEX.
constexpr std::string_view kPrimaryIndexName = "PRIMARY";

// The statement's callbacks as the maintenance operations take them: step progress (the
// percentage alone) or maintenance progress and log lines, and the data-loss callback when the
// statement has one.
TMaintenanceCallbacks CallbacksOf(const TStatementCallbacks& statement) {
  TMaintenanceCallbacks callbacks;
  if (statement.MaintenanceProgress) {
    callbacks.Progress = [&statement](std::string_view step, int32_t percent) {
      statement.MaintenanceProgress(step, percent);
    };
  } else if (statement.StepProgress) {
    callbacks.Progress = [&statement](std::string_view, int32_t percent) {
      statement.StepProgress(percent);
    };
  }
  if (statement.LogMessage) callbacks.Log = statement.LogMessage;
  if (statement.DataLost) callbacks.DataLost = statement.DataLost;
  return callbacks;
}

class TDdlExecution {
 public:
  explicit TDdlExecution(TDataQuery& query)
      : query_(query),
        ddl_(query.Ddl),
        target_(query),
        callbacks_(CallbacksOf(query.Statement().Callbacks())) {}

  void Execute() {
    if (ddl_.NothingToDo) return;
    const TStatementKind kind = query_.Kind();
    if (kind == TStatementKind::skCreateTable) return CreateTable();
    // IF EXISTS: a missing table makes the statement do nothing.
    if (ddl_.IfExists && kind != TStatementKind::skCreateIndex && !target_.Exists()) return;
    const bool transfer =
        kind == TStatementKind::skExportTable || kind == TStatementKind::skImportTable;
    if (!transfer) {
      // The operation commits a running transaction first; after that the database's object of
      // the table is idle when no cursor has the table open, and goes before the files change.
      target_.Database().CommitIfActive();
      target_.ReleaseIdleTable();
    }
    switch (kind) {
      case TStatementKind::skAlterTable:
        return AlterTable(*target_.Cursor(true), ddl_.Alter, callbacks_);
      case TStatementKind::skCreateIndex:
        return CreateIndex();
      case TStatementKind::skDropIndex:
        return DropIndex();
      case TStatementKind::skDropTable:
        return DeleteTable(*target_.Cursor(true));
      case TStatementKind::skRenameTable:
        return RenameTable(*target_.Cursor(true), ddl_.NewTableName);
      case TStatementKind::skEmptyTable:
        query_.StatementRows = static_cast<int32_t>(EmptyTable(*target_.OpenCursor(true)));
        return;
      case TStatementKind::skOptimizeTable:
        query_.StatementRows = static_cast<int32_t>(
            OptimizeTable(*target_.Cursor(true), ddl_.IndexName, ddl_.NoBackup, callbacks_));
        return;
      case TStatementKind::skVerifyTable:
        VerifyTable(*target_.Cursor(true), callbacks_);
        return;
      case TStatementKind::skRepairTable:
        RepairTable(*target_.Cursor(true), ddl_.ForceIndexRebuild, callbacks_);
        return;
      case TStatementKind::skUpgradeTable:
        UpgradeTable(*target_.Cursor(true), callbacks_);
        return;
      case TStatementKind::skExportTable:
      case TStatementKind::skImportTable:
        return Transfer(kind == TStatementKind::skExportTable);
      default:
        return;
    }
  }

 private:
  void CreateTable() {
    if (ddl_.IfExists && target_.Exists()) return;
    veltra::CreateTable(*target_.Cursor(true), ddl_.Definition);
  }

  // The index is tested against the table opened shared, and added with it opened exclusively.
  void CreateIndex() {
    const TCreateIndex& written = ddl_.Indexes.front();
    TIndexDefinition definition;
    {
      std::unique_ptr<TDataCursor> cursor = target_.OpenCursor(false);
      const TTableDefinition table = ReadTableDefinition(*cursor);
      if (ddl_.IfExists && HasIndex(table, written.Name)) return;
      definition = IndexDefinitionOf(written, table.fields, query_.Verifier());
    }
    AddIndex(*target_.OpenCursor(true), definition, false, callbacks_);
  }

  static bool HasIndex(const TTableDefinition& table, std::string_view name) {
    for (const TIndexDefinition& index : table.secondaries) {
      if (platform::EqualsIgnoringAsciiCase(index.name, name)) return true;
    }
    return false;
  }

  // PRIMARY (any case) or no index name: the primary index. With IF EXISTS, only a table's own
  // primary index, or an index of that name, is dropped.
  void DropIndex() {
    const bool primary = ddl_.IndexName.empty() ||
                         platform::EqualsIgnoringAsciiCase(ddl_.IndexName, kPrimaryIndexName);
    std::unique_ptr<TDataCursor> cursor = target_.OpenCursor(true);
    if (ddl_.IfExists) {
      const TTableDefinition table = ReadTableDefinition(*cursor);
      const bool exists = primary ? table.primary && table.primary->field_count > 0 &&
                                        !IsDefaultPrimary(*table.primary)
                                  : HasIndex(table, ddl_.IndexName);
      if (!exists) return;
    }
    DeleteIndex(*cursor, primary ? std::string_view{} : ddl_.IndexName);
  }

  void Transfer(bool export_table) {
    std::unique_ptr<TDataCursor> cursor = target_.Cursor(ddl_.Exclusive);
    cursor->options().read_only = export_table && !ddl_.Exclusive;
    cursor->OpenCursor();
    TDelimitedTextOptions options = ddl_.Transfer;
    // The columns named must be the table's.
    for (const std::unique_ptr<TExpToken>& column : ddl_.TransferColumns) {
      const std::string& name = column->ColumnName;
      bool found = false;
      for (uint16_t number = 1; number <= cursor->FieldCount() && !found; ++number) {
        found = platform::EqualsIgnoringAsciiCase(cursor->FieldDefinition(number)->name, name);
      }
      if (!found) query_.Verifier().RaiseExpected(*column, "column name");
      options.columns.push_back(name);
    }
    const uint32_t rows = export_table ? ExportTable(*cursor, options, callbacks_)
                                       : ImportTable(*cursor, options, callbacks_);
    query_.StatementRows = static_cast<int32_t>(rows);
  }

  TDataQuery& query_;
  TDdlParts& ddl_;
  TDdlTarget target_;
  TMaintenanceCallbacks callbacks_;
};

}  // namespace

void ExecuteDdl(TDataQuery& query) { TDdlExecution(query).Execute(); }

}  // namespace veltra
