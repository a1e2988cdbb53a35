// The custom function collections and their inactive-engine rule.
#include "components/veltra_functions.h"

#include "core/data_engine.h"
#include "core/database_error.h"
#include "platform/ascii_text.h"

namespace veltra {

// Each change to a parameter goes through the owning collection's check, so it is refused while
// that collection's engine is active.
void TVELTRAFunctionParam::SetDataType(TFieldType type) {
  root_->CheckInactive();
  data_type_ = type;
}

TVELTRAFunctionParam& TVELTRAFunctionParams::Add(TFieldType type) {
  root_->CheckInactive();
  items_.push_back(
      std::make_unique<TVELTRAFunctionParam>(TVELTRAFunctionParam::PrivateTag(), *root_));
  // The type is stored directly rather than through SetDataType, so the check runs once for the
  // whole Add.
  items_.back()->data_type_ = type;
  return *items_.back();
}

void TVELTRAFunctionParams::Delete(size_t index) {
  root_->CheckInactive();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TVELTRAFunctionParams::Clear() {
  root_->CheckInactive();
  items_.clear();
}

// Clear runs first, so if the engine is active, nothing is changed. The copies carry only data
// types and are bound to this list's root, not the source's.
void TVELTRAFunctionParams::Assign(const TVELTRAFunctionParams& other) {
  Clear();
  for (const auto& param : other.items_) Add(param->data_type_);
}

void TVELTRAFunction::SetName(std::string_view name) {
  root_->CheckInactive();
  name_ = name;
}

void TVELTRAFunction::SetResultType(TFieldType type) {
  root_->CheckInactive();
  result_type_ = type;
}

// The copy starts unbound (engine_ null), so its CheckInactive never refuses, and the assignment
// below always goes through.
TVELTRAFunctions::TVELTRAFunctions(const TVELTRAFunctions& other) : engine_(nullptr) {
  *this = other;
}

TVELTRAFunctions& TVELTRAFunctions::operator=(const TVELTRAFunctions& other) {
  // Without this guard, Clear would destroy the source items before they were copied.
  if (&other == this) return *this;
  Clear();
  for (const auto& function : other.items_) {
    TVELTRAFunction& copy = Add(function->name_);
    copy.result_type_ = function->result_type_;
    copy.params_.Assign(function->params_);
  }
  return *this;
}

TVELTRAFunction& TVELTRAFunctions::Add(std::string_view name) {
  CheckInactive();
  items_.push_back(std::make_unique<TVELTRAFunction>(TVELTRAFunction::PrivateTag(), *this, name));
  return *items_.back();
}

void TVELTRAFunctions::Delete(size_t index) {
  CheckInactive();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TVELTRAFunctions::Clear() {
  CheckInactive();
  items_.clear();
}

// Names are compared ignoring ASCII case, so with duplicate names the earliest added function
// wins; null when none matches.
TVELTRAFunction* TVELTRAFunctions::FindCustomFunction(std::string_view name) {
  for (const auto& function : items_) {
    if (platform::EqualsIgnoringAsciiCase(function->name_, name)) return function.get();
  }
  return nullptr;
}

TVELTRAFunction& TVELTRAFunctions::CustomFunctionByName(std::string_view name) {
  TVELTRAFunction* function = FindCustomFunction(name);
  if (function == nullptr) RaiseDatabaseError(component_errors::kFunctionNotFound, name);
  return *function;
}

// An unbound collection accepts every change.
void TVELTRAFunctions::CheckInactive() const {
  if (engine_ != nullptr && engine_->Active()) {
    RaiseDatabaseError(component_errors::kEngineActive);
  }
}

}  // namespace veltra
