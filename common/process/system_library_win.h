#pragma once

// A system library bound by name at run time, so that an entry point a system (or Wine) lacks
// leaves only its own feature out instead of stopping the program from loading. Freed when it
// goes.

#include <windows.h>

namespace vortane::process {

class SystemLibrary {
 public:
  explicit SystemLibrary(const wchar_t* name)
      : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
  ~SystemLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  // The entry point as `Function`, or null when the library or the entry is missing.
  template <typename Function>
  Function find(const char* name) const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

}  // namespace vortane::process
