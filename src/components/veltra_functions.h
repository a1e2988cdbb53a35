// Custom SQL functions as the application declares them: TVELTRAFunctions, the engine
// component's Functions, a collection of TVELTRAFunction (a name, a result type and the
// TVELTRAFunctionParams of TVELTRAFunctionParam, each with its data type). When the engine starts
// it builds its function table from them (custom_function_dispatch.h); the application computes
// the results in the engine's OnCustomFunction event.
//
// A collection bound to an engine (the component's own) refuses every change while that engine is
// active: each setter, adding and removing items fail with EDatabaseError "Cannot perform this
// operation when the engine is active". A collection made by the application is bound to no
// engine until it is assigned to the component's Functions, which copies it.
//
// Used by the application's thread while the engine is inactive.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/field_type.h"

namespace veltra {

class TDataEngine;
class TVELTRAFunctions;

class TVELTRAFunctionParam {
 private:
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  TVELTRAFunctionParam(PrivateTag, const TVELTRAFunctions& root) : root_(&root) {}
  TVELTRAFunctionParam(const TVELTRAFunctionParam&) = delete;
  TVELTRAFunctionParam& operator=(const TVELTRAFunctionParam&) = delete;

  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type);

 private:
  friend class TVELTRAFunctionParams;
  const TVELTRAFunctions* root_;
  TFieldType data_type_ = TFieldType::ftUnknown;
};

class TVELTRAFunctionParams {
 public:
  explicit TVELTRAFunctionParams(const TVELTRAFunctions& root) : root_(&root) {}
  TVELTRAFunctionParams(const TVELTRAFunctionParams&) = delete;
  TVELTRAFunctionParams& operator=(const TVELTRAFunctionParams&) = delete;

  // Appends a parameter of `type` and returns it.
  TVELTRAFunctionParam& Add(TFieldType type = TFieldType::ftUnknown);
  size_t Count() const { return items_.size(); }
  TVELTRAFunctionParam& operator[](size_t index) { return *items_.at(index); }
  const TVELTRAFunctionParam& operator[](size_t index) const { return *items_.at(index); }
  void Delete(size_t index);
  void Clear();
  // Takes the other collection's parameter types.
  void Assign(const TVELTRAFunctionParams& other);

 private:
  const TVELTRAFunctions* root_;
  std::vector<std::unique_ptr<TVELTRAFunctionParam>> items_;
};

class TVELTRAFunction {
 private:
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  TVELTRAFunction(PrivateTag, const TVELTRAFunctions& root, std::string_view name)
      : root_(&root), name_(name), params_(root) {}
  TVELTRAFunction(const TVELTRAFunction&) = delete;
  TVELTRAFunction& operator=(const TVELTRAFunction&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string_view name);
  TFieldType ResultType() const { return result_type_; }
  void SetResultType(TFieldType type);
  TVELTRAFunctionParams& Params() { return params_; }
  const TVELTRAFunctionParams& Params() const { return params_; }

 private:
  friend class TVELTRAFunctions;
  const TVELTRAFunctions* root_;
  std::string name_;
  TFieldType result_type_ = TFieldType::ftUnknown;
  TVELTRAFunctionParams params_;
};

class TVELTRAFunctions {
 public:
  // A collection bound to `engine` (the component's), or to none.
  explicit TVELTRAFunctions(const TDataEngine* engine = nullptr) : engine_(engine) {}
  // A copy of `other`'s functions, bound to no engine.
  TVELTRAFunctions(const TVELTRAFunctions& other);
  // Takes a copy of `other`'s functions; the binding stays.
  TVELTRAFunctions& operator=(const TVELTRAFunctions& other);

  // Appends a function named `name` (unknown result type, no parameters) and returns it.
  TVELTRAFunction& Add(std::string_view name);
  size_t Count() const { return items_.size(); }
  TVELTRAFunction& operator[](size_t index) { return *items_.at(index); }
  const TVELTRAFunction& operator[](size_t index) const { return *items_.at(index); }
  void Delete(size_t index);
  void Clear();

  // The first function named `name` (without regard to case), or null.
  TVELTRAFunction* FindCustomFunction(std::string_view name);
  // FindCustomFunction, raising EDatabaseError "Function '%s' not found" when there is none.
  TVELTRAFunction& CustomFunctionByName(std::string_view name);

  // Raises "Cannot perform this operation when the engine is active" while the bound engine is
  // active.
  void CheckInactive() const;

 private:
  const TDataEngine* engine_;
  std::vector<std::unique_ptr<TVELTRAFunction>> items_;
};

}  // namespace veltra
