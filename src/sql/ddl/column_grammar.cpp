// Column definitions, index columns, the primary key form and key compression.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>

#include "core/data_types.h"
#include "expressions/type_verification.h"
#include "sql/ddl/ddl_grammar_parts.h"
#include "sql/statements/data_query.h"
#include "storage/index/index_format.h"

namespace veltra {

namespace {

// Pairs a COMPRESS word with its key compression; ParseCompress tries the entries of
// kCompressWords in order.
struct TCompressWord {
  std::string_view word;
  TKeyCompression compression;
};

constexpr std::array<TCompressWord, 4> kCompressWords = {{
    {"FULL", TKeyCompression::kcFull},
    {"DUPBYTE", TKeyCompression::kcDuplicateByte},
    {"TRAILBYTE", TKeyCompression::kcTrailingByte},
    {"NONE", TKeyCompression::kcNone},
}};

// The words after REDEFINE's column name that are not its new name: the column options and the
// table options.
constexpr std::string_view kNotNewName[] = {
    "DESCRIPTION", "NOT",  "NULLABLE", "PRIMARY",   "UNIQUE",   "DEFAULT", "MIN",
    "MINIMUM",     "MAX",  "MAXIMUM",  "CHARCASE",  "COMPRESS", "AT",      "TEXT",
    "INDEX",       "BLOB", "LOCALE",   "ENCRYPTED", "USER",     "LAST",    "NOBACKUP",
};

// The first words of the column values that are kept as written.
constexpr std::string_view kValueWords[] = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                            "CURRENT_GUID", "TRUE",         "FALSE"};

// The integer value of a type's length, precision or scale node; the expected-text error for
// "Integer" at the node otherwise.
uint16_t TypeArgument(TDataQuery& query, const TExpToken* node) {
  // An argument that is not written, such as a string type with no length, yields 0.
  if (node == nullptr) return 0;
  uint16_t value = 0;
  const std::string& text = node->Text;
  // Parsing into uint16_t fails on a sign, on other non-digits or on values above 65535. The end
  // check also rejects trailing text such as "10x".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (node->Kind != TNodeKind::nkConstant || error != std::errc() ||
      end != text.data() + text.size()) {
    query.Verifier().RaiseExpected(*node, "Integer");
  }
  return value;
}

// Reads a data type into `field` when one is written (it must be unless `optional`).
bool ParseFieldType(TDataQuery& query, TCreateField& field, bool optional) {
  // When `optional` is set and no type is written, ParseDataType returns false and `field` keeps
  // its type fields untouched.
  TExpToken type;
  if (!query.Parser().ParseDataType(type, 0, optional)) return false;
  field.TypeGiven = true;
  field.DataType = type.DataType;
  field.SubType = type.SubType;
  // Size and Scale are reset so that a type given by REDEFINE does not keep the old type's values.
  field.Size = 0;
  field.Scale = 0;
  switch (type.DataType) {
    case TDataType::dtString:
      // GUID strings take the fixed kGuidStringSize whatever is written; other strings read child
      // 1 as their length.
      field.Size = field.SubType == TDataSubType::dsGuid ? kGuidStringSize
                                                         : TypeArgument(query, type.Child(1));
      break;
    case TDataType::dtBytes:
    case TDataType::dtVarBytes:
      field.Size = TypeArgument(query, type.Child(1));
      break;
    case TDataType::dtBcd:
      // Only child 2, the scale, is read for BCD. The cast keeps the low 8 bits, so 300 would
      // become 44.
      field.Scale = static_cast<uint8_t>(TypeArgument(query, type.Child(2)));
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

// The field is appended to ddl_.Fields before it is parsed. A type is required here, and
// SourceText covers everything from the column name up to the current token.
TCreateField& TDdlGrammar::ParseColumn(TDdlChange change, bool if_exists) {
  const TTextPosition start = parser_.TokenPosition();
  TCreateField& field = ddl_.Fields.emplace_back();
  field.Change = change;
  field.IfExists = if_exists;
  field.Name = ParseNameNode("column name");
  ParseFieldType(query_, field, false);
  ParseColumnOptions(field);
  field.SourceText = query_.TextBeforeToken(start);
  return field;
}

void TDdlGrammar::ParseRedefineColumn(bool if_exists) {
  const TTextPosition start = parser_.TokenPosition();
  TCreateField& field = ddl_.Fields.emplace_back();
  field.Change = TDdlChange::dcRedefine;
  field.IfExists = if_exists;
  field.Name = ParseNameNode("column name");
  // A type word is the type (a new name spelt like one is written in brackets or quotes).
  if (!ParseFieldType(query_, field, true) && parser_.IsNameToken()) {
    bool option = false;
    // Checks the current token against every word in kNotNewName. For example, "REDEFINE a NOT
    // NULL" keeps the name, while "REDEFINE a b INTEGER" renames a to b and sets its type.
    for (const std::string_view word : kNotNewName) option = option || parser_.TokenIsWord(word);
    if (!option) {
      field.NewName = ParseNameNode("column name");
      ParseFieldType(query_, field, true);
    }
  }
  // The AT position is read before the options, so it must be written ahead of them.
  ParseColumnPosition(field);
  ParseColumnOptions(field);
  field.SourceText = query_.TextBeforeToken(start);
}

void TDdlGrammar::ParseColumnOptions(TCreateField& field) {
  // The options are accepted only in this order: DESCRIPTION, NOT NULL or NULLABLE, PRIMARY KEY or
  // UNIQUE, DEFAULT, MIN, MAX, CHARCASE, COMPRESS. Each may appear at most once, and a word out of
  // order is left for the caller.
  if (SkipWord("DESCRIPTION")) {
    field.Description = ParseStringLiteral("String");
    field.DescriptionGiven = true;
  }
  if (SkipWord("NOT")) {
    parser_.ExpectWord("NULL");
    parser_.NextToken();
    field.Required = field.RequiredGiven = true;
  } else if (SkipWord("NULLABLE")) {
    // NULLABLE records that nullability was written without setting Required, so a redefinition
    // can clear it.
    field.RequiredGiven = true;
  }
  // PRIMARY KEY and UNIQUE make a one-column index over the column.
  if (parser_.TokenIsWord("PRIMARY") || parser_.TokenIsWord("UNIQUE")) {
    TCreateIndex& index = ddl_.Indexes.emplace_back();
    index.Position = parser_.TokenPosition();
    index.Change = TDdlChange::dcAdd;
    index.Unique = true;
    // SkipWord consumes PRIMARY only when it is there; in the UNIQUE branch NextToken consumes
    // UNIQUE. A UNIQUE index is named after the column, while a primary one is left unnamed.
    index.Primary = SkipWord("PRIMARY");
    if (index.Primary) {
      parser_.ExpectWord("KEY");
      parser_.NextToken();
    } else {
      parser_.NextToken();
      index.Name = field.Name->ColumnName;
    }
    index.Fields.push_back({.Column = field.Name->Clone(), .Descending = false});
  }
  // Accepts a signed integer or real, a string, an integer, a real, or one of kValueWords, and
  // stores the text with its sign in front. For example, "- 5" is stored as "-5".
  const auto value = [&](std::string_view what, std::string& text, bool& given) {
    std::string sign;
    if (parser_.TokenIs('+') || parser_.TokenIs('-')) {
      sign = parser_.RawTokenText();
      parser_.NextToken();
      if (parser_.TokenType() != TTokenType::ttInteger &&
          parser_.TokenType() != TTokenType::ttReal) {
        parser_.ErrorExpected(what);
      }
    } else {
      bool word = false;
      for (const std::string_view candidate : kValueWords) {
        word = word || parser_.TokenIsWord(candidate);
      }
      if (!word && parser_.TokenType() != TTokenType::ttString &&
          parser_.TokenType() != TTokenType::ttInteger &&
          parser_.TokenType() != TTokenType::ttReal) {
        parser_.ErrorExpected(what);
      }
    }
    text = sign + parser_.TokenText();
    given = true;
    parser_.NextToken();
  };
  if (SkipWord("DEFAULT")) value("default expression", field.DefaultValue, field.DefaultGiven);
  // The || short-circuits, so MIN is tried first and MINIMUM only when MIN is absent.
  if (SkipWord("MIN") || SkipWord("MINIMUM")) {
    value("minimum expression", field.MinimumValue, field.MinimumGiven);
  }
  if (SkipWord("MAX") || SkipWord("MAXIMUM")) {
    value("maximum expression", field.MaximumValue, field.MaximumGiven);
  }
  if (SkipWord("CHARCASE")) {
    if (SkipWord("UPPER")) {
      field.CharCase = kCharCaseUpper;
    } else if (SkipWord("LOWER")) {
      field.CharCase = kCharCaseLower;
    } else if (SkipWord("NOCHANGE")) {
      field.CharCase = kCharCaseNoChange;
    } else {
      parser_.ErrorExpected("UPPER, LOWER, or NOCHANGE");
    }
    field.CharCaseGiven = true;
  }
  if (SkipWord("COMPRESS")) {
    // The raw number is stored here; ApplyField later clamps it to 0..255.
    field.Compression = static_cast<int32_t>(ParseUnsigned());
    field.CompressionGiven = true;
  }
}

void TDdlGrammar::ParseColumnPosition(TCreateField& field) {
  if (!SkipWord("AT")) return;
  field.PositionAt = parser_.TokenPosition();
  // Clamping keeps the cast from wrapping, so 4000000000 becomes 2147483647. Positions below 1 are
  // rejected when the statement is bound.
  field.Position = static_cast<int32_t>(std::min<uint32_t>(ParseUnsigned(), INT32_MAX));
  field.PositionGiven = true;
}

bool TDdlGrammar::AtPrimaryKey() const {
  // These are the words that can start the table-level primary key form.
  return TokenIsOneOf({"CONSTRAINT", "UNIQUE", "NOCASE", "PRIMARY"});
}

// Parses [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY (columns) [COMPRESS word]. A drop takes
// no UNIQUE or NOCASE and stops after KEY.
void TDdlGrammar::ParsePrimaryKey(TDdlChange change) {
  TCreateIndex& index = ddl_.Indexes.emplace_back();
  index.Position = parser_.TokenPosition();
  index.Primary = true;
  index.Change = change;
  if (SkipWord("CONSTRAINT")) index.Name = ParseName("constraint name");
  if (change != TDdlChange::dcDrop) {
    index.Unique = SkipWord("UNIQUE");
    index.NoCase = SkipWord("NOCASE");
  }
  parser_.ExpectWord("PRIMARY");
  parser_.NextToken();
  parser_.ExpectWord("KEY");
  parser_.NextToken();
  if (change == TDdlChange::dcDrop) return;
  ParseIndexColumns(index.Fields, false);
  index.Compression = ParseCompress();
}

void TDdlGrammar::ParseIndexColumns(std::vector<TCreateIndexField>& fields, bool allow_empty) {
  parser_.ExpectAndSkip('(');
  // With allow_empty, "()" yields no columns.
  if (allow_empty && parser_.SkipIf(')')) return;
  do {
    TCreateIndexField& field = fields.emplace_back();
    field.Column = ParseNameNode("column name");
    // Columns are ascending unless DESC or DESCENDING is written; ASC and ASCENDING are optional.
    if (SkipWord("DESC") || SkipWord("DESCENDING")) {
      field.Descending = true;
    } else if (!SkipWord("ASC")) {
      SkipWord("ASCENDING");
    }
  } while (parser_.SkipIf(','));
  parser_.ExpectAndSkip(')');
}

uint8_t TDdlGrammar::ParseCompress() {
  // When COMPRESS is not written, the result is kcNone.
  if (!SkipWord("COMPRESS")) return static_cast<uint8_t>(TKeyCompression::kcNone);
  for (const TCompressWord& entry : kCompressWords) {
    if (SkipWord(entry.word)) return static_cast<uint8_t>(entry.compression);
  }
  parser_.ErrorExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
}

}  // namespace veltra
