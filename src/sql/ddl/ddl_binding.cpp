/*
 * Turns parsed DDL into table definitions. CREATE TABLE builds its fields, indexes and options
 * from what was written. ALTER TABLE reads the table's current definition through a cursor and
 * tracks its fields together with the old number each one came from. It then applies the column
 * changes in the order written, renumbers the existing indexes to follow their columns, applies
 * the index changes and the options, and flags the statement as having nothing to do when the
 * result equals the current structure. Errors are raised through the query's verifier at the
 * position of the construct they concern.
 */
#include "sql/ddl/ddl_binding.h"

#include <algorithm>
#include <string>

#include "expressions/type_verification.h"
#include "platform/ascii_text.h"
#include "sql/ddl/ddl_target.h"
#include "sql/statements/data_query.h"
#include "storage/data/record_layout.h"
#include "storage/data/system_fields.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

namespace {

// Raised at the AT number itself, since positions are 1-based.
constexpr std::string_view kAtBelowOne = "AT column position must be greater than or equal to 1";
constexpr std::string_view kAddExistingPrimary =
    "Cannot REDEFINE an existing primary index using the ADD keyword";

// Keeps at most `capacity` bytes: "abcdef" cut to 3 gives "abc", and shorter text is unchanged.
std::string Cut(std::string_view text, size_t capacity) {
  return std::string(text.substr(0, capacity));
}

// The character case as a field definition stores it.
uint8_t StoredCharacterCase(uint8_t written) {
  // Any other written value, including NOCHANGE, is stored as entered.
  switch (written) {
    case kCharCaseLower:
      return static_cast<uint8_t>(TCharacterCase::ccLower);
    case kCharCaseUpper:
      return static_cast<uint8_t>(TCharacterCase::ccUpper);
    default:
      return static_cast<uint8_t>(TCharacterCase::ccAsEntered);
  }
}

// Sets in `definition` what `field` writes: everything for a new column, the parts given for a
// redefined one.
void ApplyField(const TCreateField& field, TFieldDefinition& definition) {
  // The Given flags mean a redefinition changes only what was written; for a new column, unwritten
  // parts keep TFieldDefinition's defaults.
  if (field.TypeGiven) {
    definition.data_type = CodeOf(field.DataType);
    definition.sub_type = CodeOf(field.SubType);
    definition.size = field.Size;
    definition.decimals = field.Scale;
  }
  if (field.DescriptionGiven) {
    definition.description = Cut(field.Description, kFieldDescriptionCapacity);
  }
  if (field.RequiredGiven) definition.required = field.Required;
  if (field.DefaultGiven) {
    definition.default_value = Cut(field.DefaultValue, kFieldValueTextCapacity);
  }
  if (field.MinimumGiven) definition.minimum = Cut(field.MinimumValue, kFieldValueTextCapacity);
  if (field.MaximumGiven) definition.maximum = Cut(field.MaximumValue, kFieldValueTextCapacity);
  if (field.CharCaseGiven) definition.character_case = StoredCharacterCase(field.CharCase);
  if (field.CompressionGiven) {
    // Clamped into a byte: 300 becomes 255 and a negative value becomes 0.
    definition.compression = static_cast<uint8_t>(std::clamp(field.Compression, 0, 255));
  }
}

TFieldDefinition NewField(const TCreateField& field) {
  TFieldDefinition definition;
  definition.name = Cut(field.Name->ColumnName, kFieldNameCapacity);
  ApplyField(field, definition);
  return definition;
}

// Raises `message` at `position` of the statement.
[[noreturn]] void RaiseAt(const TExpressionVerifier& verifier, const TTextPosition& position,
                          std::string_view message) {
  // A token that carries only the position, so that the verifier's node-based raise can be used.
  TExpToken place;
  place.Line = position.line;
  place.Column = position.column;
  verifier.RaiseAtNode(place, message);
}

// The full-text index over `columns`, or none for an empty list.
std::optional<TIndexDefinition> TextIndexOf(const std::vector<TCreateIndexField>& columns,
                                            std::span<const TFieldDefinition> fields,
                                            const TExpressionVerifier& verifier) {
  // An empty column list removes the full-text index.
  if (columns.empty()) return std::nullopt;
  TCreateIndex index;
  for (const TCreateIndexField& column : columns) {
    // The columns are resolved through IndexDefinitionOf, so unknown names raise the same error as
    // in other indexes.
    index.Fields.push_back({.Column = column.Column->Clone(), .Descending = false});
  }
  const TIndexDefinition resolved = IndexDefinitionOf(index, fields, verifier);
  return FullTextDefinition(std::span<const int16_t>(resolved.fields.data(), resolved.field_count));
}

// The options written replace the definition's.
void ApplyOptions(const TTableOptions& options, TTableDefinition& definition,
                  const TExpressionVerifier& verifier) {
  if (options.TextIndexGiven) {
    definition.text_index = TextIndexOf(options.TextIndexFields, definition.fields, verifier);
  }
  if (options.TextParameters) definition.text_parameters = options.TextParameters;
  if (options.Description) definition.description = *options.Description;
  if (options.IndexPageSize) definition.index_page_size = *options.IndexPageSize;
  if (options.BlobBlockSize) definition.blob_block_size = *options.BlobBlockSize;
  if (options.Locale) definition.locale = *options.Locale;
  if (options.Password) {
    // An empty password turns encryption off; any other password turns it on.
    definition.encrypted = !options.Password->empty();
    definition.password = *options.Password;
  }
  if (options.UserMajorVersion) definition.user_major_version = *options.UserMajorVersion;
  if (options.UserMinorVersion) definition.user_minor_version = *options.UserMinorVersion;
  if (options.LastAutoinc) definition.last_autoinc = *options.LastAutoinc;
}

bool HasOwnPrimary(const TTableDefinition& definition) {
  return definition.primary && definition.primary->field_count > 0 &&
         !IsDefaultPrimary(*definition.primary);
}

void PrepareCreateTable(TDataQuery& query) {
  TDdlParts& ddl = query.Ddl;
  const TExpressionVerifier& verifier = query.Verifier();
  TTableDefinition& definition = ddl.Definition;
  for (const TCreateField& field : ddl.Fields) definition.fields.push_back(NewField(field));
  // In written order, the first index becomes the primary one with its name cleared, and each
  // later one becomes a secondary.
  for (const TCreateIndex& index : ddl.Indexes) {
    TIndexDefinition resolved = IndexDefinitionOf(index, definition.fields, verifier);
    if (!definition.primary) {
      resolved.SetName("");
      definition.primary = std::move(resolved);
    } else {
      definition.secondaries.push_back(std::move(resolved));
    }
  }
  // Options come after the fields because a full-text index resolves its columns against them.
  ApplyOptions(ddl.Options, definition, verifier);
}

// The new fields of ALTER TABLE, each with the number of the field it replaces (0: new).
struct TAlteredFields {
  std::vector<TFieldDefinition> fields;
  std::vector<int32_t> replaces;

  // The place of the field called `name`, or nullopt.
  std::optional<size_t> Find(std::string_view name) const {
    for (size_t place = 0; place < fields.size(); ++place) {
      if (platform::EqualsIgnoringAsciiCase(fields[place].name, name)) return place;
    }
    return std::nullopt;
  }
  void Insert(size_t place, TFieldDefinition field, int32_t replaced) {
    fields.insert(fields.begin() + static_cast<ptrdiff_t>(place), std::move(field));
    replaces.insert(replaces.begin() + static_cast<ptrdiff_t>(place), replaced);
  }
  void Erase(size_t place) {
    fields.erase(fields.begin() + static_cast<ptrdiff_t>(place));
    replaces.erase(replaces.begin() + static_cast<ptrdiff_t>(place));
  }
  // The new number of the old field `number` (system fields keep theirs); 0 when it is gone.
  int16_t NewNumber(int16_t number) const {
    if (number < 0) return number;
    for (size_t place = 0; place < replaces.size(); ++place) {
      if (replaces[place] == number) return static_cast<int16_t>(place + 1);
    }
    return 0;
  }
};

// The column changes of ALTER TABLE in the order written.
void ApplyColumnChanges(const TDataQuery& query, TAlteredFields& altered) {
  const TExpressionVerifier& verifier = query.Verifier();
  for (const TCreateField& field : query.Ddl.Fields) {
    // The position is checked first, even for a change that IF EXISTS later skips.
    if (field.PositionGiven && field.Position < 1) RaiseAt(verifier, field.PositionAt, kAtBelowOne);
    const std::string& name = field.Name->ColumnName;
    // The lookup is in the altered list, so earlier changes in the same statement count: a column
    // added earlier can be redefined, and a dropped one is missing.
    const std::optional<size_t> found = altered.Find(name);
    const auto duplicate = [&](const TExpToken& node) {
      verifier.RaiseAtNode(node, "Duplicate " + node.ColumnName + " column not allowed");
    };
    // An AT position past the field list appends.
    const auto place_of = [&](size_t count) {
      // With 3 fields, AT 2 gives place 1, and AT 4 or AT 9 gives place 3, which appends.
      return field.PositionGiven && static_cast<size_t>(field.Position) <= count
                 ? static_cast<size_t>(field.Position - 1)
                 : count;
    };
    if (field.Change == TDdlChange::dcAdd) {
      if (found) {
        if (field.IfExists) continue;
        duplicate(*field.Name);
      }
      altered.Insert(place_of(altered.fields.size()), NewField(field), 0);
      continue;
    }
    if (!found) {
      if (field.IfExists) continue;
      // A missing column raises unless IF EXISTS is given.
      verifier.RaiseExpected(*field.Name, "column name");
    }
    if (field.Change == TDdlChange::dcDrop) {
      altered.Erase(*found);
      continue;
    }
    // Copied before the erase. The old number stays with the definition so that indexes can still
    // find the column.
    TFieldDefinition definition = altered.fields[*found];
    const int32_t replaced = altered.replaces[*found];
    if (field.NewName) {
      const std::optional<size_t> other = altered.Find(field.NewName->ColumnName);
      // Renaming a column to its own name is allowed; only another column with the new name is a
      // duplicate.
      if (other && *other != *found) duplicate(*field.NewName);
      definition.name = Cut(field.NewName->ColumnName, kFieldNameCapacity);
    }
    ApplyField(field, definition);
    altered.Erase(*found);
    // Without AT, the column returns to its place. With AT, the place is counted after the erase:
    // moving the first of 3 fields AT 3 sees 2 fields and appends, making it last.
    altered.Insert(field.PositionGiven ? place_of(altered.fields.size()) : *found,
                   std::move(definition), replaced);
  }
}

// `index` with its fields renumbered to the altered fields; nullopt when one of them is gone.
std::optional<TIndexDefinition> Renumbered(const TIndexDefinition& index,
                                           const TAlteredFields& altered) {
  // Any index column whose field was dropped maps to 0, and the whole index is then dropped.
  TIndexDefinition result = index;
  for (size_t place = 0; place < index.field_count; ++place) {
    result.fields[place] = altered.NewNumber(index.fields[place]);
    if (result.fields[place] == 0) return std::nullopt;
  }
  return result;
}

// The existing indexes follow their columns; an index that loses a column goes, and the
// full-text index only loses that column.
void RenumberIndexes(const TAlteredFields& altered, TTableDefinition& definition) {
  // A primary index that loses a column becomes absent.
  if (definition.primary) definition.primary = Renumbered(*definition.primary, altered);
  std::vector<TIndexDefinition> secondaries;
  for (const TIndexDefinition& index : definition.secondaries) {
    if (std::optional<TIndexDefinition> kept = Renumbered(index, altered)) {
      secondaries.push_back(std::move(*kept));
    }
  }
  definition.secondaries = std::move(secondaries);
  if (!definition.text_index) return;
  std::vector<int16_t> text_fields;
  for (size_t place = 0; place < definition.text_index->field_count; ++place) {
    const int16_t number = altered.NewNumber(definition.text_index->fields[place]);
    // The full-text index keeps the columns that survive and is removed when none do.
    if (number != 0) text_fields.push_back(number);
  }
  definition.text_index =
      text_fields.empty() ? std::nullopt : std::optional(FullTextDefinition(text_fields));
}

void ApplyIndexChanges(const TDataQuery& query, TTableDefinition& definition) {
  const TExpressionVerifier& verifier = query.Verifier();
  for (const TCreateIndex& index : query.Ddl.Indexes) {
    // A non-primary index is always added as a secondary, resolved against the new fields.
    if (!index.Primary) {
      definition.secondaries.push_back(IndexDefinitionOf(index, definition.fields, verifier));
      continue;
    }
    switch (index.Change) {
      case TDdlChange::dcAdd:
        // Only a table's own primary index blocks ADD; a default or empty one is replaced.
        if (HasOwnPrimary(definition)) RaiseAt(verifier, index.Position, kAddExistingPrimary);
        [[fallthrough]];
      case TDdlChange::dcRedefine:
        definition.primary = IndexDefinitionOf(index, definition.fields, verifier);
        definition.primary->SetName("");
        break;
      case TDdlChange::dcDrop:
        definition.primary.reset();
        break;
    }
  }
}

bool SamePrimary(const std::optional<TIndexDefinition>& a,
                 const std::optional<TIndexDefinition>& b) {
  // An absent, empty or default primary index counts as equal to any other of these.
  const auto is_default = [](const std::optional<TIndexDefinition>& index) {
    return !index || index->field_count == 0 || IsDefaultPrimary(*index);
  };
  if (is_default(a) || is_default(b)) return is_default(a) == is_default(b);
  return *a == *b;
}

bool SameParameters(const std::optional<TFullTextParameters>& a,
                    const std::optional<TFullTextParameters>& b) {
  // Absent parameters are compared as default-constructed ones.
  const TFullTextParameters defaults;
  const TFullTextParameters& left = a ? *a : defaults;
  const TFullTextParameters& right = b ? *b : defaults;
  return left.StopWords() == right.StopWords() &&
         left.SpaceCharacters() == right.SpaceCharacters() &&
         left.IncludeCharacters() == right.IncludeCharacters();
}

// Whether the altered structure is the table's own.
bool ChangesNothing(const TTableDefinition& current, const TAlterTableRequest& request) {
  const TTableDefinition& next = request.definition;
  // Any added, dropped or moved field breaks the sequence 1..n; for example, {1, 3} fails at the
  // second place.
  for (size_t place = 0; place < request.replaces.size(); ++place) {
    if (request.replaces[place] != static_cast<int32_t>(place + 1)) return false;
  }
  return next.fields == current.fields && SamePrimary(next.primary, current.primary) &&
         next.secondaries == current.secondaries && next.text_index == current.text_index &&
         SameParameters(next.text_parameters, current.text_parameters) &&
         next.index_page_size == current.index_page_size &&
         next.blob_block_size == current.blob_block_size && next.locale == current.locale &&
         next.description == current.description &&
         next.user_major_version == current.user_major_version &&
         next.user_minor_version == current.user_minor_version &&
         next.encrypted == current.encrypted && next.password == current.password &&
         next.last_autoinc == current.last_autoinc;
}

void PrepareAlterTable(TDataQuery& query) {
  TDdlParts& ddl = query.Ddl;
  const TDdlTarget target(query);
  // Without IF EXISTS, preparation goes on and opens the table.
  if (ddl.IfExists && !target.Exists()) {
    ddl.NothingToDo = true;
    return;
  }
  TTableDefinition current;
  {
    // The cursor is released at the end of this block, once the definition has been read.
    std::unique_ptr<TDataCursor> cursor = target.OpenCursor(false);
    current = ReadTableDefinition(*cursor);
  }
  TAlteredFields altered;
  altered.fields = current.fields;
  // The starting mapping is the identity, with field n replacing field n.
  for (size_t place = 0; place < current.fields.size(); ++place) {
    altered.replaces.push_back(static_cast<int32_t>(place + 1));
  }
  ApplyColumnChanges(query, altered);
  TAlterTableRequest& request = ddl.Alter;
  request.definition = current;
  // Existing indexes are renumbered before the written index changes, which then resolve their
  // columns by name against the altered fields.
  RenumberIndexes(altered, request.definition);
  request.definition.fields = std::move(altered.fields);
  request.replaces = std::move(altered.replaces);
  ApplyIndexChanges(query, request.definition);
  ApplyOptions(ddl.Options, request.definition, query.Verifier());
  request.no_backup = ddl.NoBackup;
  // The new structure is compared with the definition read at the start.
  ddl.NothingToDo = ChangesNothing(current, request);
}

}  // namespace

// The table's own fields come first, so a field named like a system field shadows it. Numbers are
// 1-based places.
int16_t FieldNumberOf(std::span<const TFieldDefinition> fields, std::string_view name) {
  for (size_t place = 0; place < fields.size(); ++place) {
    if (platform::EqualsIgnoringAsciiCase(fields[place].name, name)) {
      return static_cast<int16_t>(place + 1);
    }
  }
  if (platform::EqualsIgnoringAsciiCase(name, kRecordIdFieldName)) return kRecordIdFieldNumber;
  if (platform::EqualsIgnoringAsciiCase(name, kRecordHashFieldName)) {
    return kRecordHashFieldNumber;
  }
  return 0;
}

TIndexDefinition IndexDefinitionOf(const TCreateIndex& index,
                                   std::span<const TFieldDefinition> fields,
                                   const TExpressionVerifier& verifier) {
  TIndexDefinition definition;
  definition.SetName(index.Name);
  definition.unique = index.Unique;
  definition.case_insensitive = index.NoCase;
  definition.compression = index.Compression;
  // The index is marked descending only when it has at least one column and every column is
  // descending.
  bool all_descending = !index.Fields.empty();
  for (const TCreateIndexField& field : index.Fields) {
    const int16_t number = FieldNumberOf(fields, field.Column->ColumnName);
    if (number == 0) verifier.RaiseExpected(*field.Column, "column name");
    // A key holds at most kMaxKeyFields fields: the list must end before another one.
    if (definition.field_count == kMaxKeyFields) verifier.RaiseExpected(*field.Column, ")");
    definition.AddField(number, field.Descending);
    all_descending = all_descending && field.Descending;
  }
  definition.descending = all_descending;
  return definition;
}

// Other statement kinds are left untouched here.
void PrepareDdl(TDataQuery& query) {
  switch (query.Kind()) {
    case TStatementKind::skCreateTable:
      PrepareCreateTable(query);
      return;
    case TStatementKind::skAlterTable:
      PrepareAlterTable(query);
      return;
    default:
      return;
  }
}

}  // namespace veltra
