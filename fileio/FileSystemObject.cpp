#include "FileSystemObject.h"

namespace fileio {
namespace {
thread_local int last_error_code = 0;
}  // namespace

PlatformError::PlatformError(int code, const std::string& what)
    : std::runtime_error(what), code_(code) {
  last_error_code = code;
}

int LastErrorCode() { return last_error_code; }
void ClearLastError() { last_error_code = 0; }

}  // namespace fileio
