// The grammar of the DDL statements, split by concern over ddl_grammar.cpp (the statements),
// column_grammar.cpp (column and index definitions), table_options_grammar.cpp (the table
// options) and transfer_grammar.cpp (the options of EXPORT and IMPORT).
//
//   column:       name type [DESCRIPTION 'text'] [NOT NULL | NULLABLE] [PRIMARY KEY | UNIQUE]
//                 [DEFAULT value] [MIN | MINIMUM value] [MAX | MAXIMUM value]
//                 [CHARCASE UPPER | LOWER | NOCHANGE] [COMPRESS integer], in this order
//   value:        CURRENT_DATE | CURRENT_TIME | CURRENT_TIMESTAMP | CURRENT_GUID | TRUE | FALSE
//                 | 'string' | [+ | -] number; kept as text (the sign and the token's text)
//   primary key:  [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY ( index column {, ...} )
//                 [compress]
//   index column: name [ASC | ASCENDING | DESC | DESCENDING]
//   compress:     COMPRESS FULL | DUPBYTE | TRAILBYTE | NONE
//   table options, each optional, in this order:
//                 TEXT INDEX ( [index column {, ...}] ) [STOP WORDS s] [SPACE CHARS s]
//                 [INCLUDE CHARS s] (string expressions evaluated here); DESCRIPTION 'text';
//                 INDEX PAGE SIZE n; BLOB BLOCK SIZE n; LOCALE (as SELECT's);
//                 ENCRYPTED WITH 'password'; USER MAJOR VERSION n and/or USER MINOR VERSION n;
//                 LAST AUTOINC n
//   transfer:     [DELIMITER c] [WITH HEADERS] [COLUMNS ( name {, name} )] [DATE 'format']
//                 [TIME 'format'] [DECIMAL c], c a primary typed String (its first character)
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "expressions/expression_parser.h"
#include "sql/ddl/ddl_model.h"

namespace veltra {

class TDataQuery;

class TDdlGrammar {
 public:
  explicit TDdlGrammar(TDataQuery& query);

  // ---- Statements (ddl_grammar.cpp) ------------------------------------------------------------
  void ParseCreateTable();
  void ParseAlterTable();
  void ParseCreateIndex();
  void ParseDropIndex();
  // DROP, EMPTY, VERIFY, UPGRADE, REPAIR, OPTIMIZE and RENAME TABLE.
  void ParseTableStatement();
  // EXPORT and IMPORT TABLE.
  void ParseTransfer();

  // ---- Columns and indexes (column_grammar.cpp) ---------------------------------------------
  // A column definition from its name on (its type required), with `change` and `if_exists`.
  TCreateField& ParseColumn(TDdlChange change, bool if_exists);
  // REDEFINE [COLUMN] [IF EXISTS] name [new name] [type] [AT n] [column options], from the name.
  void ParseRedefineColumn(bool if_exists);
  // The column options after the type.
  void ParseColumnOptions(TCreateField& field);
  // [AT n].
  void ParseColumnPosition(TCreateField& field);
  // The primary key form, from the token after ADD/REDEFINE (or in CREATE TABLE's list).
  void ParsePrimaryKey(TDdlChange change);
  // ( index column {, index column} ); `allow_empty` for TEXT INDEX.
  void ParseIndexColumns(std::vector<TCreateIndexField>& fields, bool allow_empty);
  // [COMPRESS FULL | DUPBYTE | TRAILBYTE | NONE].
  uint8_t ParseCompress();
  // Whether the current token starts the primary key form (CONSTRAINT, UNIQUE, NOCASE, PRIMARY).
  bool AtPrimaryKey() const;

  // ---- Table options (table_options_grammar.cpp) ---------------------------------------------
  void ParseTableOptions();

  // ---- Transfer options (transfer_grammar.cpp) ------------------------------------------------
  void ParseTransferOptions();

  // ---- Shared ---------------------------------------------------------------------------------
  // The table name, split into the Ddl parts' database name and the query's TableName.
  void ParseTargetTable();
  // A name token's node, read; else the expected-text error for `what`.
  std::unique_ptr<TExpToken> ParseNameNode(std::string_view what);
  // A name token's text, read; else the expected-text error for `what`.
  std::string ParseName(std::string_view what);
  // A 'string' literal's text, read; else the expected-text error for `what`.
  std::string ParseStringLiteral(std::string_view what);
  // An unsigned 32-bit integer token, read; else the expected-text error for "Integer".
  uint32_t ParseUnsigned();
  // A string expression, typed and evaluated now: its text; the expected-text error for "String"
  // when it is of another type.
  std::string EvaluateString(std::unique_ptr<TExpToken>& node);
  // Whether the current token is one of `words`.
  bool TokenIsOneOf(std::initializer_list<std::string_view> words) const;
  // Reads `word` when it is the current token.
  bool SkipWord(std::string_view word);

 private:
  TDataQuery& query_;
  TExpressionParser& parser_;
  TDdlParts& ddl_;
};

}  // namespace veltra
