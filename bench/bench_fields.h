// A field definition for the benchmarks' tables: a name, a type, a declared size (strings and
// bytes) and a subtype.
#pragma once

#include <cstdint>
#include <string>

#include "core/data_types.h"
#include "storage/data/field_definition.h"

namespace veltra::bench {

inline TFieldDefinition FieldOf(std::string name, TDataType type, uint16_t size = 0,
                                TDataSubType sub_type = TDataSubType::dsNone) {
  TFieldDefinition definition;
  definition.name = std::move(name);
  definition.data_type = CodeOf(type);
  definition.sub_type = CodeOf(sub_type);
  definition.size = size;
  return definition;
}

}  // namespace veltra::bench
