// The grammars of the DDL and maintenance statements, from the token after their leading keywords
// to the end of the statement, into the query's Ddl parts and TableName:
//
//   CREATE TABLE [IF NOT EXISTS] table ( column {, column} [,] [primary key] table options )
//   ALTER TABLE [IF EXISTS] table change {, change} table options [NOBACKUP]
//   CREATE [UNIQUE] [NOCASE] INDEX [IF NOT EXISTS] index ON table ( index column {, ...} )
//          [compress]
//   DROP INDEX [IF EXISTS] table [. index]
//   DROP | EMPTY | VERIFY | UPGRADE TABLE [IF EXISTS] table
//   REPAIR TABLE [IF EXISTS] table [FORCEINDEXREBUILD]
//   OPTIMIZE TABLE [IF EXISTS] table [ON index] [NOBACKUP]
//   RENAME TABLE [IF EXISTS] table TO table
//   EXPORT TABLE [IF EXISTS] table [EXCLUSIVE] TO file [transfer options]
//   IMPORT TABLE [IF EXISTS] table [EXCLUSIVE] FROM file [transfer options]
//
// The pieces (column definitions, index columns, table options, transfer options) are described
// with their grammar in ddl_grammar_parts.h. Every error is the parser's 11949 at the offending
// token.
#pragma once

namespace veltra {

class TDataQuery;

// Parses the statement of the query's kind (kinds 5 to 17).
void ParseDdl(TDataQuery& query);

}  // namespace veltra
