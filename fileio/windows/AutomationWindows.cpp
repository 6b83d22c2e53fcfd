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

[[noreturn]] void ThrowResult(HRESULT result, const Text& what) {
  throw PlatformError(static_cast<int>(result), what + ": " + files::ErrorMessage(static_cast<int>(result)));
}

// One VARIANT, cleared when it goes.
struct Variant {
  VARIANT value;
  Variant() { ::VariantInit(&value); }
  ~Variant() { ::VariantClear(&value); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

void Fill(VARIANT& variant, const AutomationArgument& argument) {
  ::VariantInit(&variant);
  if (std::holds_alternative<Omitted>(argument)) {
    variant.vt = VT_ERROR;
    variant.scode = DISP_E_PARAMNOTFOUND;  // the member's own default applies
  } else if (auto text = std::get_if<Text>(&argument)) {
    std::wstring wide = windows::Widen(*text);
    variant.vt = VT_BSTR;
    variant.bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (variant.bstrVal == nullptr) throw std::bad_alloc();
  } else if (auto number = std::get_if<std::int32_t>(&argument)) {
    variant.vt = VT_I4;
    variant.lVal = *number;
  } else {
    variant.vt = VT_BOOL;
    variant.boolVal = std::get<Truth>(argument) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  }
}

AutomationResult ResultOf(VARIANT& value) {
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
  if (SUCCEEDED(::VariantChangeType(&converted.value, &value, 0, VT_BSTR))) return ResultOf(converted.value);
  throw PlatformError(static_cast<int>(DISP_E_TYPEMISMATCH), "a result of an unknown type");
}

// Calls the member `id` of the object with the arguments (in their order), into `result`.
HRESULT Call(IDispatch* object, DISPID id, const AutomationArguments& arguments, VARIANT& result) {
  std::vector<VARIANT> values(arguments.size());
  // Invoke takes the arguments last first.
  for (std::size_t i = 0; i < arguments.size(); ++i) Fill(values[arguments.size() - 1 - i], arguments[i]);
  DISPPARAMS parameters{values.empty() ? nullptr : values.data(), nullptr, static_cast<UINT>(values.size()), 0};
  EXCEPINFO exception{};
  HRESULT called = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                  &parameters, &result, &exception, nullptr);
  for (auto& value : values) ::VariantClear(&value);
  ::SysFreeString(exception.bstrSource);
  ::SysFreeString(exception.bstrDescription);
  ::SysFreeString(exception.bstrHelpFile);
  if (called == DISP_E_EXCEPTION && exception.scode != 0) return exception.scode;
  return called;
}

class ComObject : public AutomationObject {
 public:
  ComObject(const Text& programmatic_id) : programmatic_id_(programmatic_id) {
    HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    uninitialise_ = SUCCEEDED(initialised);  // RPC_E_CHANGED_MODE: the thread has its own set-up
    CLSID type;
    HRESULT found = ::CLSIDFromProgID(windows::Widen(programmatic_id).c_str(), &type);
    if (FAILED(found)) Fail(found, "unknown object " + programmatic_id);
    HRESULT created = ::CoCreateInstance(type, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                         reinterpret_cast<void**>(&object_));
    if (FAILED(created)) Fail(created, "cannot create " + programmatic_id);
  }
  ~ComObject() override { Release(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  AutomationResult Invoke(const Text& member, const AutomationArguments& arguments) override {
    std::wstring name = windows::Widen(member);
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    HRESULT looked_up = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(looked_up)) ThrowResult(looked_up, programmatic_id_ + " has no member " + member);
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
    if (FAILED(called)) ThrowResult(called, programmatic_id_ + "." + member);
    return ResultOf(result.value);
  }

 private:
  [[noreturn]] void Fail(HRESULT result, const Text& what) {
    Release();
    ThrowResult(result, what);
  }
  void Release() {
    if (object_ != nullptr) object_->Release();
    object_ = nullptr;
    if (uninitialise_) ::CoUninitialize();
    uninitialise_ = false;
  }

  Text programmatic_id_;
  IDispatch* object_ = nullptr;
  bool uninitialise_ = false;
};

}  // namespace

AutomationObjectPtr CreateHostAutomationObject(const Text& programmatic_id) {
  return std::make_unique<ComObject>(programmatic_id);
}

}  // namespace fileio
