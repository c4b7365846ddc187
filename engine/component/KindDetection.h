// The kinds of archive the component tells apart, and how it tells them: by
// the file name's extension, then by the file's content.
#pragma once

#include <string>

enum ArchiveKind {
  akNone,
  akZip,
  akSpannedZip,
  akSelfExtractingZip,
  akTar,
  akGzip,
  akGzippedTar,
  akCabinet
};

// The kind that the file name's extension gives (.ZIP and .JAR give akZip,
// .TAR, .GZ, .TGZ and .CAB their kinds, anything else akNone).
ArchiveKind ArchiveKindByName(const std::string& fileName);

// The kind of the named file: from the extension (.ZIP and .JAR give akZip,
// .TAR, .GZ, .TGZ and .CAB their kinds) when kind is akNone, then confirmed or
// refined by the file's content.
ArchiveKind DetectArchiveKind(const std::string& fileName, ArchiveKind kind);
