// TTableDefinition: a table's whole structure as create table takes it and as the maintenance
// operations read it back from an open table: fields, indexes, the full-text definition and its
// parameters, and the table options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/data/field_definition.h"
#include "storage/index/index_definition.h"
#include "storage/index/index_format.h"
#include "tables/fulltext/full_text_parameters.h"

namespace veltra {

class TDataCursor;

inline constexpr uint32_t kDefaultBlobBlockSize = 512;

struct TTableDefinition {
  // In field order; create table numbers them from 1 and assigns their stored sizes and offsets.
  std::vector<TFieldDefinition> fields;
  // nullopt, or a definition without fields: the default primary index (unique, RecordID).
  std::optional<TIndexDefinition> primary;
  std::vector<TIndexDefinition> secondaries;
  // The full-text index ("Sys Text") over string or memo fields, and its parameters (nullopt:
  // the engine defaults).
  std::optional<TIndexDefinition> text_index;
  std::optional<TFullTextParameters> text_parameters;
  uint32_t index_page_size = kDefaultIndexPageSize;
  uint32_t blob_block_size = kDefaultBlobBlockSize;
  uint32_t locale = 0;  // a locale id; 0 is the engine's default locale
  std::string description;
  uint16_t user_major_version = 1;
  uint16_t user_minor_version = 0;
  bool encrypted = false;
  std::string password;  // the password of an encrypted table
  int32_t last_autoinc = 0;
};

// The structure of the table `cursor` has open: its field definitions as stored, its indexes in
// slot order, the full-text definition and parameters when it has one, and its options (the
// password of an encrypted table as the session knows it). REQUIRES: open.
TTableDefinition ReadTableDefinition(TDataCursor& cursor);

}  // namespace veltra
