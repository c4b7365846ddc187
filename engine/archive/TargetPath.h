// Where an item of an archive lands and whether it may: the stored name is
// judged by the portable rules, then made a host path below the base
// directory, where no symbolic link may lie on the way (TAbArchive's
// PrepareTarget, with the folder it holds open).
#pragma once

#include <string>

// Whether a stored name, in its Windows form, may be written under the base
// directory: no drive prefix (on a Windows host no colon at all), no UNC form
// (two separators at its start), no ".." segment, and no NUL byte (which
// the host would read as the end of the path).
bool IsSafeStoredPath(const std::string& windowsPath);

// Whether a component of a stored name, in its Windows form, names a device
// of the host (writing there would reach the device, not a file).
bool NamesDevice(const std::string& windowsPath);

// A stored name, in its Windows form, without its empty and "." segments
// (a doubled separator, "./"); a trailing separator is kept.
std::string WithoutEmptySegments(const std::string& windowsPath);

// Whether a symbolic link at linkPath (below base) whose text is linkText
// may be made: the link's place below base is taken as the file system
// resolves it (empty and "." segments are nothing), and from there the text
// is relative, climbs with ".." only at its start and no higher than base,
// and no folder it then descends into is a link already. Such a link can
// only ever lead to a place inside base, whatever links are made later.
bool LinkStaysInside(const std::string& base, const std::string& linkPath, const std::string& linkText);
