// ReadTableDefinition: the structure of an open table in the form create table takes, so that a
// table made from it has the same fields, indexes, full-text index and options.
#include "tables/maintenance/table_definition.h"

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "storage/data/data_file.h"
#include "storage/index/index_file.h"
#include "tables/cursor/data_cursor.h"
#include "tables/maintenance/table_file_access.h"
#include "tables/sessions/data_directory.h"
#include "tables/sessions/data_session.h"
#include "tables/table/data_table.h"

namespace veltra {

TTableDefinition ReadTableDefinition(TDataCursor& cursor) {
  if (!cursor.opened()) RaiseEngineError(kErrTableNotFound, {.table = cursor.DisplayName()});
  TDataTable& table = cursor.table();
  const TDataFile& data = table.files().Data();
  TIndexFile& index = table.files().Index();
  const TDataFileHeader header = data.Header();

  TTableDefinition definition;
  definition.fields = data.Definitions();
  if (!IsDefaultPrimary(index.Definition(kPrimarySlot))) {
    definition.primary = index.Definition(kPrimarySlot);
  }
  for (uint8_t slot = kFirstSecondarySlot; slot <= index.SecondaryCount(); ++slot) {
    definition.secondaries.push_back(index.Definition(slot));
  }
  if (index.Definition(kFullTextSlot).field_count > 0) {
    definition.text_index = index.Definition(kFullTextSlot);
    definition.text_parameters = LoadTextParameters(index, table.locks().ErrorContext());
  }
  definition.index_page_size = index.PageSize();
  // A table without BLOB fields may store no block size at all; it has none to keep.
  definition.blob_block_size =
      header.blob_block_size == 0 ? kDefaultBlobBlockSize : header.blob_block_size;
  definition.locale = header.locale;
  definition.description = header.description;
  definition.user_major_version = header.user_major_version;
  definition.user_minor_version = header.user_minor_version;
  definition.last_autoinc = header.last_auto_increment;
  definition.encrypted = header.encrypted;
  if (header.encrypted) {
    const TDataPassword* password =
        cursor.directory().session().FindPasswordByCheck(header.check_value);
    if (password != nullptr) definition.password = password->text();
  }
  return definition;
}

}  // namespace veltra
