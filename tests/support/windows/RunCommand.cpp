// Running shell commands from the Windows build under Wine: the tools the
// tests compare with (Python's archive builder, Info-ZIP zip and unzip) are
// the Linux ones. Wine starts a Linux program through CreateProcess, but it
// neither hands back its output through a pipe nor its exit code, so the
// command runs in a small shell script that writes both into files, the exit
// code last; the test waits for that file. Paths given to the shell are the
// Linux paths of the Windows ones (Wine's own mapping).
#include "tests/support/ZipBuild.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <windows.h>

#include "tests/support/TestPaths.h"

namespace bwtest {

namespace {

// The Linux path of an existing Windows path, as Wine maps it, or an empty
// text.
std::string UnixPathOfExisting(const std::string& windowsPath) {
  using TUnixName = char*(__cdecl*)(const wchar_t*);
  static const auto unixName = reinterpret_cast<TUnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return std::string();
  const int length = ::MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide.data(), length);
  char* converted = unixName(wide.c_str());
  if (converted == nullptr) return std::string();
  std::string result = converted;
  ::HeapFree(::GetProcessHeap(), 0, converted);
  return result;
}

// The Linux path of a Windows path whose last component may not exist yet.
std::string UnixPathOf(const std::string& windowsPath) {
  const std::filesystem::path path(windowsPath);
  if (std::filesystem::exists(path)) return UnixPathOfExisting(windowsPath);
  const std::string folder = UnixPathOfExisting(path.parent_path().string());
  if (folder.empty()) return std::string();
  return folder + "/" + path.filename().string();
}

bool IsWindowsAbsolute(const std::string& text) {
  return text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
         text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

std::string PosixQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  if (IsWindowsAbsolute(text)) {
    const std::string unixPath = UnixPathOf(text);
    if (!unixPath.empty()) return PosixQuote(unixPath);
  }
  return PosixQuote(text);
}

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult result;
  ScratchDir work;
  const std::string script = work / "command.sh";
  const std::string output = work / "output";
  const std::string status = work / "status";
  WriteFile(script, "( " + commandLine + " ) > " + ShellQuote(output) + "\ncode=$?\necho $code > " +
                        ShellQuote(status + ".part") + "\nmv " + ShellQuote(status + ".part") + " " +
                        ShellQuote(status) + "\n");
  const std::string unixScript = UnixPathOf(script);
  if (unixScript.empty()) return result;
  std::string line = "/bin/sh \"" + unixScript + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return result;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // The shell writes the exit code into a second file and renames it, so a
  // status file that shows is complete.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!std::filesystem::exists(status)) {
    if (std::chrono::steady_clock::now() > deadline) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.ExitCode = std::stoi(ReadFile(status));
  result.Output = ReadFile(output);
  return result;
}

}  // namespace bwtest
