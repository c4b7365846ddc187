// The driver's own short-text path helpers: splitting, joining and testing
// paths, upper-casing names and making the folder argument absolute. The
// engine has its own path routines and does not use these.
//
// Each routine follows one of two rule sets:
//  - prWindows: separators "\" and "/", a drive is a letter and a colon, a
//    ShortText holds at most 255 bytes, the driver's rules on Windows.
//  - prPosix: the separator is "/", there are no drives (":" and "\" are
//    ordinary characters), a path is absolute when it begins with "/", and a
//    ShortText holds up to the host's path limit.
// HostPathRules is the set of the host the program is built for; the
// routines use it unless told otherwise. Cuts by length (the 64-byte name
// cap) never split a UTF-8 sequence under prPosix.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Host.h"

enum class TPathRules { prWindows, prPosix };

constexpr TPathRules HostPathRules = Host::WindowsStylePaths ? TPathRules::prWindows : TPathRules::prPosix;

// A short text: a byte string of at most ShortTextLimit(rules) bytes.
using ShortText = std::string;

// The first count bytes of a UTF-8 text, less the start of a sequence that
// the cut would split (at most three bytes are given back; a text that is not
// UTF-8 there is cut where asked).
std::string CutUtf8(const std::string& text, size_t count);

// 255 under prWindows, the host's path limit under prPosix.
size_t ShortTextLimit(TPathRules rules = HostPathRules);
// text cut to ShortTextLimit(rules) bytes.
ShortText ToShortText(const std::string& text, TPathRules rules = HostPathRules);

// s with a trailing separator ("\" or "/" by the rules) unless it is empty
// or already ends in a path separator.
ShortText IncludeSlash(const ShortText& s, TPathRules rules = HostPathRules);
// The folder part of a path: C:\x\a.zip gives C:\x, C:\a.zip gives C:\.
ShortText ExtractFolderPart(const ShortText& s, TPathRules rules = HostPathRules);
// The file-name part of a path, at most 64 bytes.
ShortText ExtractNamePart(const ShortText& s, TPathRules rules = HostPathRules);
// The file-name part up to its first dot.
ShortText ExtractBaseName(const ShortText& s, TPathRules rules = HostPathRules);
// True when s has an extension; position gets the 1-based position of the
// last dot (0 when there is none) in every case.
bool FindExtensionDot(const ShortText& s, uint16_t& position, TPathRules rules = HostPathRules);
// The extension without its dot, or an empty text.
ShortText ExtractExtension(const ShortText& s, TPathRules rules = HostPathRules);
// ASCII letters and the Czech and Slovak letters of code page 1250 in upper case.
std::string UpperCase1250(const std::string& text);
// True when s names an existing folder.
bool FolderExists(const ShortText& s);

// The current folder of a drive (1 to 26 for A to Z, 0 for the current drive).
using TCurrentFolderOf = std::function<std::string(int drive)>;
// The host's answer (the process's current folder for every drive on a host
// without drives).
std::string HostCurrentFolderOf(int drive);

// s made absolute against the current folder; no "." or ".." is resolved
// and no separator changed.
ShortText ExpandFolderPath(const ShortText& s, TPathRules rules = HostPathRules,
                           const TCurrentFolderOf& currentFolderOf = HostCurrentFolderOf);
