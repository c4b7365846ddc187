#include "engine/component/KindDetection.h"

#include "engine/zip/ZipArchive.h"
#include "platform/Host.h"
#include "platform/Streams.h"

namespace {

// The extension with its dot, in ASCII upper case: the text from the last dot
// after the last separator (either slash, or a drive colon).
std::string UpperExtension(const std::string& fileName) {
  const size_t nameStart = fileName.find_last_of("\\/:");
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) return std::string();
  return Host::UpperCase(fileName.substr(dot));
}

}  // namespace

ArchiveKind ArchiveKindByName(const std::string& fileName) {
  const std::string ext = UpperExtension(fileName);
  if (ext == ".ZIP" || ext == ".JAR") return akZip;
  if (ext == ".TAR") return akTar;
  if (ext == ".GZ") return akGzip;
  if (ext == ".TGZ") return akGzippedTar;
  if (ext == ".CAB") return akCabinet;
  return akNone;
}

ArchiveKind DetectArchiveKind(const std::string& fileName, ArchiveKind kind) {
  if (kind == akNone) kind = ArchiveKindByName(fileName);
  if (kind != akNone && Host::FileExists(fileName) && Host::GetFileSize(fileName) > 0) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
    switch (kind) {
      case akZip: kind = static_cast<ArchiveKind>(TAbZipArchive::CheckZipContent(stream)); break;
      case akSelfExtractingZip:
        kind = static_cast<ArchiveKind>(TAbZipArchive::CheckSelfExtractingContent(stream));
        break;
      case akSpannedZip: break;
      // The TAR, GZIP and cabinet readers are not part of this engine; their
      // kinds stay as named and are refused when opened.
      default: break;
    }
  }
  return kind;
}
