// Windows only: the host's automation objects through COM: the object is created from its
// programmatic identifier (CLSIDFromProgID, CoCreateInstance) and its members are called by name
// (IDispatch::GetIDsOfNames, then Invoke as a method or a property read). A member whose value is
// an object takes the arguments through that object's default member, as scripts call it
// (Shell.SpecialFolders("Desktop")). COM is set up on the calling thread for the object's life.
#include "fileio/Automation.h"
#include "fileio/windows/HostHelpers.h"

#include <objbase.h>
#include <oleauto.h>

namespace fileio {
namespace {

std::error_code ResultCode(HRESULT result) { return windows::ErrorCodeOf(static_cast<DWORD>(result)); }

// One VARIANT, cleared when it goes.
struct Variant {
  VARIANT value;
  Variant() { ::VariantInit(&value); }
  ~Variant() { ::VariantClear(&value); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

HRESULT Fill(VARIANT& variant, const AutomationArgument& argument) {
  ::VariantInit(&variant);
  if (std::holds_alternative<Omitted>(argument)) {
    variant.vt = VT_ERROR;
    variant.scode = DISP_E_PARAMNOTFOUND;  // the member's own default applies
  } else if (auto text = std::get_if<Text>(&argument)) {
    std::error_code error;
    std::wstring wide = windows::Widen(*text, error);
    if (error) return HRESULT_FROM_WIN32(static_cast<DWORD>(error.value()));
    variant.vt = VT_BSTR;
    variant.bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (variant.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if (auto number = std::get_if<std::int32_t>(&argument)) {
    variant.vt = VT_I4;
    variant.lVal = *number;
  } else {
    variant.vt = VT_BOOL;
    variant.boolVal = std::get<Truth>(argument) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  }
  return S_OK;
}

// The value as a result; a value of no type a result can have is none (DISP_E_TYPEMISMATCH).
AutomationResult ResultOf(VARIANT& value, std::error_code& error) {
  switch (value.vt) {
    case VT_EMPTY: return std::monostate{};
    case VT_BOOL: return value.boolVal != VARIANT_FALSE ? True : False;
    case VT_BSTR: {
      // Some objects count the terminating NUL in the text's length (Wine's Shell object does).
      UINT length = ::SysStringLen(value.bstrVal);
      while (length > 0 && value.bstrVal[length - 1] == L'\0') --length;
      return windows::Narrow(value.bstrVal, length);
    }
    default: break;
  }
  Variant converted;
  if (SUCCEEDED(::VariantChangeType(&converted.value, &value, 0, VT_I4))) return std::int32_t{converted.value.lVal};
  if (SUCCEEDED(::VariantChangeType(&converted.value, &value, 0, VT_BSTR))) return ResultOf(converted.value, error);
  error = ResultCode(DISP_E_TYPEMISMATCH);
  return {};
}

// Calls the member `id` of the object with the arguments (in their order), into `result`.
HRESULT Call(IDispatch* object, DISPID id, const AutomationArguments& arguments, VARIANT& result) {
  std::vector<VARIANT> values(arguments.size());
  // Invoke takes the arguments last first.
  HRESULT filled = S_OK;
  for (std::size_t i = 0; i < arguments.size() && SUCCEEDED(filled); ++i) {
    filled = Fill(values[arguments.size() - 1 - i], arguments[i]);
  }
  HRESULT called = filled;
  EXCEPINFO exception{};
  if (SUCCEEDED(filled)) {
    DISPPARAMS parameters{values.empty() ? nullptr : values.data(), nullptr, static_cast<UINT>(values.size()), 0};
    called = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &parameters,
                            &result, &exception, nullptr);
  }
  for (auto& value : values) ::VariantClear(&value);
  ::SysFreeString(exception.bstrSource);
  ::SysFreeString(exception.bstrDescription);
  ::SysFreeString(exception.bstrHelpFile);
  if (called == DISP_E_EXCEPTION && exception.scode != 0) return exception.scode;
  return called;
}

class ComObject : public AutomationObject {
 public:
  // Sets COM up on the calling thread for the object's life; Create makes the object itself.
  ComObject() {
    HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    uninitialise_ = SUCCEEDED(initialised);  // RPC_E_CHANGED_MODE: the thread has its own set-up
  }
  ~ComObject() override {
    if (object_ != nullptr) object_->Release();
    if (uninitialise_) ::CoUninitialize();
  }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // Creates the object of the programmatic identifier.
  std::error_code Create(const Text& programmatic_id) {
    std::error_code error;
    std::wstring id = windows::Widen(programmatic_id, error);
    if (error) return error;
    CLSID type;
    HRESULT result = ::CLSIDFromProgID(id.c_str(), &type);
    if (SUCCEEDED(result)) {
      result = ::CoCreateInstance(type, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&object_));
    }
    return FAILED(result) ? ResultCode(result) : std::error_code();
  }

  AutomationResult Invoke(const Text& member, const AutomationArguments& arguments, std::error_code& error) override {
    std::wstring name = windows::Widen(member, error);
    if (error) return {};
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    HRESULT looked_up = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(looked_up)) {
      error = ResultCode(looked_up);
      return {};
    }
    Variant result;
    HRESULT called = Call(object_, id, arguments, result.value);
    if (called == DISP_E_BADPARAMCOUNT && !arguments.empty()) {
      // A property whose value is a collection: the arguments go to the collection's default member.
      Variant collection;
      called = Call(object_, id, {}, collection.value);
      if (SUCCEEDED(called) && collection.value.vt == VT_DISPATCH && collection.value.pdispVal != nullptr) {
        called = Call(collection.value.pdispVal, DISPID_VALUE, arguments, result.value);
      } else if (SUCCEEDED(called)) {
        called = DISP_E_BADPARAMCOUNT;
      }
    }
    if (FAILED(called)) {
      error = ResultCode(called);
      return {};
    }
    return ResultOf(result.value, error);
  }

 private:
  IDispatch* object_ = nullptr;
  bool uninitialise_ = false;
};

}  // namespace

AutomationObjectPtr CreateHostAutomationObject(const Text& programmatic_id, std::error_code& error) {
  auto object = std::make_unique<ComObject>();
  error = object->Create(programmatic_id);
  if (error) return nullptr;
  return object;
}

}  // namespace fileio
