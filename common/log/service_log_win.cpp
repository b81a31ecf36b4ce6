#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <string>

#include "common/log/service_log.h"
#include "common/text/wide_text.h"

namespace vortane::servicelog {
namespace {

// SYSTEM and the Administrators may do anything, users may read; nothing is inherited from
// ProgramData, where every user may create files.
constexpr const wchar_t* kFolderSecurity =
    L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

std::filesystem::path programData() {
  wchar_t data[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ProgramData", data, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::filesystem::path(data) : L"C:\\ProgramData";
}

void createProtected(const std::filesystem::path& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderSecurity, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  CreateDirectoryW(folder.c_str(), &attributes);
  LocalFree(descriptor);
}

bool ownedByAdministrators(HANDLE folder) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool trusted = owner != nullptr && (IsWellKnownSid(owner, WinLocalSystemSid) ||
                                            IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
  LocalFree(descriptor);
  return trusted;
}

// A folder another user made first (or turned into a junction to elsewhere) would have the
// service's writes, renames and deletes land wherever that user wants, with our rights.
bool onlyAdministratorsControl(const std::filesystem::path& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  const HANDLE handle =
      CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool trusted = GetFileInformationByHandle(handle, &information) &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                       ownedByAdministrators(handle);
  CloseHandle(handle);
  return trusted;
}

}  // namespace

std::string defaultLogFile() {
  const std::wstring file = (programData() / L"Vortane" / L"vortane.log").wstring();
  return text::narrow(file);
}

std::string systemLogFile() {
  // Called under write()'s lock, like the log itself once per process: the Event Log is told
  // once why the lines come there.
  static bool toldWhy = false;
  const std::filesystem::path folder = programData() / L"Vortane";
  createProtected(folder);
  if (!onlyAdministratorsControl(folder)) {
    if (!toldWhy) {
      toldWhy = writeSystemEvent(
          "the log folder " + text::narrow(folder.wstring()) +
          " is a link or is not owned by SYSTEM or the Administrators: the service logs here");
    }
    return {};
  }
  return text::narrow((folder / L"vortane.log").wstring());
}

bool writeJournal(std::string_view /*line*/) {
  return false;
}

bool appendToFile(const std::string& path, std::string_view text) {
  const HANDLE file = CreateFileW(
      text::widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  DWORD written = 0;
  const bool ok =
      GetFileInformationByHandle(file, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  CloseHandle(file);
  return ok;
}

bool writeSystemEvent(std::string_view line) {
  const HANDLE source = RegisterEventSourceW(nullptr, L"Vortane");
  if (source == nullptr) return false;
  const std::wstring text = text::widen(std::string(line));
  const wchar_t* strings[] = {text.c_str()};
  const bool reported =
      ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr) != 0;
  DeregisterEventSource(source);
  return reported;
}

}  // namespace vortane::servicelog
