#pragma once

// UTF-8 text to the system's UTF-16 and back (Windows only: its paths and command lines).

#include <string>

namespace vortane::text {

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

}  // namespace vortane::text
