// What the DDL and maintenance statements hold: the column and index definitions of CREATE TABLE,
// ALTER TABLE and CREATE INDEX as written, the table options, the options of EXPORT and IMPORT,
// and what preparation makes of them (the new table's definition, the altered structure). The
// grammar (ddl_grammar.h) fills the written parts; binding (ddl_binding.h) makes the prepared
// ones; execution (ddl_execution.h) hands them to the table maintenance operations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data_types.h"
#include "expressions/exp_token.h"
#include "expressions/scanner.h"
#include "tables/fulltext/full_text_parameters.h"
#include "tables/maintenance/delimited_text.h"
#include "tables/maintenance/restructure.h"
#include "tables/maintenance/table_definition.h"

namespace veltra {

// What an ALTER TABLE change does with its column or index.
enum class TDdlChange : uint8_t { dcAdd, dcRedefine, dcDrop };

// Character case as a column definition writes it.
inline constexpr uint8_t kCharCaseNoChange = 0;
inline constexpr uint8_t kCharCaseLower = 1;
inline constexpr uint8_t kCharCaseUpper = 2;

// One column definition (CREATE TABLE, ALTER TABLE ADD, REDEFINE and DROP).
struct TCreateField {
  std::unique_ptr<TExpToken> Name;     // the column name node
  std::unique_ptr<TExpToken> NewName;  // REDEFINE's new name, or null
  std::string SourceText;
  bool TypeGiven = false;
  TDataType DataType = TDataType::dtUnknown;
  TDataSubType SubType = TDataSubType::dsNone;
  uint16_t Size = 0;  // string, Bytes, VarBytes: the declared size
  uint8_t Scale = 0;  // BCD
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false;  // NOT NULL; NULLABLE clears it
  bool RequiredGiven = false;
  std::string DefaultValue;
  bool DefaultGiven = false;
  std::string MinimumValue;
  bool MinimumGiven = false;
  std::string MaximumValue;
  bool MaximumGiven = false;
  uint8_t CharCase = kCharCaseNoChange;
  bool CharCaseGiven = false;
  int32_t Compression = 0;
  bool CompressionGiven = false;
  // ALTER TABLE.
  TDdlChange Change = TDdlChange::dcAdd;
  bool IfExists = false;  // IF EXISTS (REDEFINE, DROP) or IF NOT EXISTS (ADD)
  int32_t Position = 0;   // AT n, 1-based
  bool PositionGiven = false;
  TTextPosition PositionAt;  // where the AT value was written
};

struct TCreateIndexField {
  std::unique_ptr<TExpToken> Column;  // a column name node
  bool Descending = false;
};

// One index definition: a column-level PRIMARY KEY or UNIQUE, the table-level primary key, the
// index of CREATE INDEX, or an ALTER TABLE primary key change.
struct TCreateIndex {
  std::string Name;  // at most 60 characters
  bool Primary = false;
  bool Unique = false;
  bool NoCase = false;
  uint8_t Compression = 0;  // a TKeyCompression code
  std::vector<TCreateIndexField> Fields;
  TDdlChange Change = TDdlChange::dcAdd;
  TTextPosition Position;  // where the definition starts
};

// The table options of CREATE TABLE and ALTER TABLE, each with whether it was written.
struct TTableOptions {
  bool TextIndexGiven = false;
  std::vector<TCreateIndexField> TextIndexFields;
  std::optional<TFullTextParameters> TextParameters;  // set when any text option was written
  std::optional<std::string> Description;
  std::optional<uint32_t> IndexPageSize;
  std::optional<uint32_t> BlobBlockSize;
  std::optional<uint32_t> Locale;
  std::optional<std::string> Password;  // ENCRYPTED WITH
  std::optional<uint16_t> UserMajorVersion;
  std::optional<uint16_t> UserMinorVersion;
  std::optional<int32_t> LastAutoinc;
};

// Everything a DDL or maintenance statement holds besides the query's kind and table name.
struct TDdlParts {
  std::string DatabaseName;  // the database part of "db\table", else empty
  bool IfExists = false;     // IF EXISTS, or IF NOT EXISTS for CREATE TABLE and CREATE INDEX
  std::vector<TCreateField> Fields;
  std::vector<TCreateIndex> Indexes;
  TTableOptions Options;
  bool NoBackup = false;
  std::string IndexName;           // CREATE INDEX, DROP INDEX, OPTIMIZE ... ON
  std::string NewTableName;        // RENAME TABLE ... TO
  bool ForceIndexRebuild = false;  // REPAIR TABLE ... FORCEINDEXREBUILD
  // EXPORT and IMPORT.
  bool Exclusive = false;
  TDelimitedTextOptions Transfer;
  std::vector<std::unique_ptr<TExpToken>> TransferColumns;  // the COLUMNS list as written

  // Made at preparation: CREATE TABLE's definition; ALTER TABLE's new structure, and whether it
  // changes nothing (or the table is missing under IF EXISTS) so that execution does nothing.
  TTableDefinition Definition;
  TAlterTableRequest Alter;
  bool NothingToDo = false;
};

}  // namespace veltra
