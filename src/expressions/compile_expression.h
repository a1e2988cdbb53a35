// The one way to turn an expression's text into a verified tree: parse it with the owner's error
// settings and permissions, then verify it against the owner's columns and custom functions. SQL
// statements compile from their scanner's current position; filters, benchmarks, the fuzz target
// and tests compile a whole text.
#pragma once

#include <memory>
#include <string_view>

#include "expressions/exp_token.h"
#include "expressions/expression_errors.h"
#include "expressions/expression_parser.h"
#include "expressions/type_verification.h"

namespace veltra {

// What may be written and how the names in it resolve.
struct TExpressionRules {
  TPermissions Permissions = kConditionPermissions;
  // Types every column node; null: a column must carry its type already.
  TColumnResolver* Resolver = nullptr;
  // The registered custom functions, for the parser and the verifier; empty: none.
  TCustomFunctionLookup Functions{};
  // Lets an untyped NULL pass every operand check (TExpressionVerifier::Verify).
  bool NullAllowed = true;
  // Rewrites a bare Boolean or integer condition into a comparison with TRUE.
  bool BooleanContext = false;
};

// Parses the whole of `text` as one expression (text left after it raises the expected-text
// error for "end of expression") and verifies it. Every error raises with `errors`.
std::unique_ptr<TExpToken> CompileExpression(std::string_view text, const TExpressionErrors& errors,
                                             const TExpressionRules& rules);

// Parses one expression from the parser's current token and verifies it, raising with the
// parser's error settings; the parser's lookup of custom functions becomes rules.Functions, its
// owner query and sub-query host stay. The parser is left at the first token after the
// expression.
std::unique_ptr<TExpToken> CompileExpression(TExpressionParser& parser,
                                             const TExpressionRules& rules);

// Verifies a tree that `verifier`'s owner parsed earlier: an SQL statement parses each expression
// as it reads the statement and binds it once its tables are open. The verifier's error settings
// and custom functions stay; the rules give the column resolver (for this call only), the NULL
// and the Boolean rule. CompileExpression verifies through it too.
void VerifyParsedExpression(std::unique_ptr<TExpToken>& tree, TExpressionVerifier& verifier,
                            const TExpressionRules& rules);

// Parses the whole of `text` without verifying it (for callers that look at the parsed tree, such
// as the text form's round trip); the same settings and end-of-text rule as CompileExpression.
std::unique_ptr<TExpToken> ParseWholeExpression(std::string_view text,
                                                const TExpressionErrors& errors,
                                                const TExpressionRules& rules);

}  // namespace veltra
