// Forward declarations of the layer's own classes and of a class that a lower and a higher layer
// both define pass; so does a multi-line allsql_layer with libraries.
#pragma once
namespace veltra {
class TDataEngine;
class TFileRecord;
class TDataEngine {
 public:
  int sessions = 0;
};
struct TFileRecord {
  int size = 0;
};
}  // namespace veltra
