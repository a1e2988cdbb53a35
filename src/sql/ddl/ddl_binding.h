// Preparation of the DDL statements: CREATE TABLE's columns, indexes and options made into the
// new table's definition, and ALTER TABLE's changes applied to the table's current definition
// into the new structure. Errors are 11949 at the construct they concern.
#pragma once

#include <span>
#include <vector>

#include "sql/ddl/ddl_model.h"
#include "storage/data/field_definition.h"
#include "storage/index/index_definition.h"

namespace veltra {

class TDataQuery;
class TExpressionVerifier;

// Prepares the statement of the query's kind: CREATE TABLE into Ddl.Definition, ALTER TABLE
// into Ddl.Alter (against the table as it stands; a missing table raises unless IF EXISTS, which
// leaves nothing to do), with Ddl.NothingToDo set when the new structure is the table's own.
// The other kinds need their table at execution only.
void PrepareDdl(TDataQuery& query);

// The index definition of `index` over `fields`: each index column names one of them (without
// regard to case), RecordID or RecordHash, else the expected-text error for "column name" at the
// column.
TIndexDefinition IndexDefinitionOf(const TCreateIndex& index,
                                   std::span<const TFieldDefinition> fields,
                                   const TExpressionVerifier& verifier);

// The number of the field of `fields` called `name` (without regard to case), RecordID's and
// RecordHash's numbers for those names, 0 when none.
int16_t FieldNumberOf(std::span<const TFieldDefinition> fields, std::string_view name);

}  // namespace veltra
