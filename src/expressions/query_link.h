// The link from an expression tree to the query it belongs to. The SQL layer's query implements
// TQueryLink; the expression layer only carries the link (on the nodes, in the parser while a
// sub-select is parsed) and compares it, and hands it back to the SQL layer through the parser's
// sub-query host, the verifier's column resolver and the evaluation host, which receive the node.
#pragma once

namespace veltra {

// A query as the expression layer sees it: the query a node belongs to, or, on the column node
// of `[NOT] IN (SELECT ...)`, the sub-query itself. The SQL layer implements it; the objects are
// owned there and outlive the trees that point to them.
class TQueryLink {
 public:
  virtual ~TQueryLink() = default;

 protected:
  TQueryLink() = default;
  TQueryLink(const TQueryLink&) = default;
  TQueryLink& operator=(const TQueryLink&) = default;
};

}  // namespace veltra
