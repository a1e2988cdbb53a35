/*
 * Turns expression text into a typed tree in two steps: a TExpressionParser reads it with the
 * caller's error settings and custom functions, then a verifier checks it under the rules. Every
 * path verifies through VerifyParsedExpression, which lends the rules' column resolver to the
 * verifier for that call only and puts the previous resolver back afterwards, also when the
 * verification raises an error.
 */
#include "expressions/compile_expression.h"

namespace veltra {
namespace {

void Verify(std::unique_ptr<TExpToken>& tree, const TExpressionErrors& errors,
            const TExpressionRules& rules) {
  // A new verifier is built per call with the caller's error settings and custom functions; the
  // rules supply the rest.
  TExpressionVerifier verifier;
  verifier.SetErrors(errors);
  verifier.SetCustomFunctions(rules.Functions);
  VerifyParsedExpression(tree, verifier, rules);
}

// Gives the verifier a column resolver for one verification.
class TResolverUse {
 public:
  // Keeps the resolver that was set before, so a verifier shared across statements ends each call
  // as it started.
  TResolverUse(TExpressionVerifier& verifier, TColumnResolver* resolver)
      : verifier_(verifier), previous_(verifier.ColumnResolver()) {
    verifier_.SetColumnResolver(resolver);
  }
  ~TResolverUse() { verifier_.SetColumnResolver(previous_); }
  TResolverUse(const TResolverUse&) = delete;
  TResolverUse& operator=(const TResolverUse&) = delete;

 private:
  TExpressionVerifier& verifier_;
  TColumnResolver* previous_;
};

}  // namespace

void VerifyParsedExpression(std::unique_ptr<TExpToken>& tree, TExpressionVerifier& verifier,
                            const TExpressionRules& rules) {
  TResolverUse use(verifier, rules.Resolver);
  verifier.Verify(tree, rules.NullAllowed, rules.BooleanContext);
}

std::unique_ptr<TExpToken> ParseWholeExpression(std::string_view text,
                                                const TExpressionErrors& errors,
                                                const TExpressionRules& rules) {
  TExpressionParser parser;
  parser.SetErrors(errors);
  parser.SetCustomFunctions(rules.Functions);
  parser.Reset(text);
  parser.NextToken();
  std::unique_ptr<TExpToken> tree = parser.ParseExpression(rules.Permissions);
  // The parser must stop on the terminating zero; any text left after the expression raises the
  // expected-text error.
  if (!parser.TokenIs('\0')) parser.ErrorExpected("end of expression");
  return tree;
}

std::unique_ptr<TExpToken> CompileExpression(std::string_view text, const TExpressionErrors& errors,
                                             const TExpressionRules& rules) {
  std::unique_ptr<TExpToken> tree = ParseWholeExpression(text, errors, rules);
  Verify(tree, errors, rules);
  return tree;
}

// Reports errors with the parser's own error settings and does no end-of-text check, so the caller
// can go on reading after the expression.
std::unique_ptr<TExpToken> CompileExpression(TExpressionParser& parser,
                                             const TExpressionRules& rules) {
  parser.SetCustomFunctions(rules.Functions);
  std::unique_ptr<TExpToken> tree = parser.ParseExpression(rules.Permissions);
  Verify(tree, parser.Errors(), rules);
  return tree;
}

}  // namespace veltra
