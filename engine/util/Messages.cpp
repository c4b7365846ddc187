/*
 * Turns a message code into its text and fills such texts with values. The rows are copied once
 * from a constant array into a vector that stays for the rest of the run, and a lookup scans it in
 * order. Formatting is separate from lookup: the caller hands over the format text, formats that
 * take a number have it widened first, and one printf-style helper writes the result into a buffer
 * of the measured size. An unknown code gives an empty text, and so does a format that fails.
 */
#include "engine/util/Messages.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// The program's string resources, from which the table is filled.
struct MessageResource {
  int32_t Code;
  const char* Text;
};

// The rows must number exactly MessageCount. One more does not compile; one fewer leaves a last
// row with a null Text, from which no std::string can be built when the table is filled. The codes
// have gaps, and 38 stands before 37, so a row's position does not give its code.
constexpr MessageResource MessageResources[MessageCount] = {
    {1, "Cannot extract file - newer version required"},
    {2, "Cannot extract file - unsupported compression method"},
    {3, "Cannot extract file - no extraction support provided"},
    {4, "Cannot extract file - invalid password"},
    {5, "Cannot insert file - no insertion support provided"},
    {6, "Invalid Reduce Factor"},
    {7, "Cannot insert file - duplicates stored name"},
    {8, "Cannot insert file - unsupported compression method"},
    {9, "Process aborted by user"},
    {10, "Archive is busy - cannot process new requests"},
    {11, "Insert floppy"},
    {12, "Insert the last disk in the spanned disk set"},
    {13, "Spanned archives must be opened as file streams"},
    {14, "Insert disk number %d of the spanned disk set"},
    {15, "Cannot update an existing spanned disk set"},
    {16, "Cannot make a self-extracting spanned disk set"},
    {17, "Insert a blank floppy disk"},
    {18, "Stream write error"},
    {19, "Directory does not exist"},
    {20, "Cannot inflate block"},
    {21, "Invalid Stream"},
    {22, "Error truncating Zip File"},
    {23, "Failed CRC Check"},
    {24, "Stub must be an executable"},
    {25, "File not found"},
    {26, "Invalid Local File Header entry"},
    {27, "Archive does not exist - Filename is blank"},
    {28, "Invalid file - not a PKZip file"},
    {29, "Error reading archive"},
    {30, "Invalid archive item index"},
    {31, "Invalid archive size threshold"},
    {32, "Specify spanned image file # "},
    {33, "Specify the last file name in the spanned image set"},
    {34, "Image file name"},
    {35, "Unhandled Archive Type"},
    {36, "Spanning not supported by this Archive type"},
    {38, "Error creating Log File"},
    {37, "Insert span number %d of the spanned file set"},
    {40, "BBS: request to read too many bytes [%d]"},
    {41, "BBS: New position is outside the buffer"},
    {42, "BBS: Invalid Origin value"},
    {43, "BBS: request to write too many bytes [%d]"},
    {50, "Cannot load cabinet.dll"},
    {51, "FCI cannot open file"},
    {52, "FCI cannot read file"},
    {53, "FCI cannot write file"},
    {54, "FCI close file error"},
    {55, "FCI file seek error"},
    {56, "FCI file delete error"},
    {57, "FCI cannot add file"},
    {58, "FCI cannot create context"},
    {59, "FCI cannot flush cabinet"},
    {60, "FCI cannot flush folder"},
    {61, "FDI cannot enumerate files"},
    {62, "FDI cannot create context"},
    {63, "Invalid cab file template"},
    {64, "Invalid file - not a cabinet file"},
    {80, "TabSlidingWindowStream.Write: Not at end of stream"},
    {81, "TabSlidingWindowStream.bsWriteChunk: seek failed"},
    {82, "TabSlidingWindowStream.bsWriteChunk: write failed"},
    {83, "TabSlidingWindowStream.Seek: invalid origin"},
    {84, "TabSlidingWindowStream.Seek: invalid new position"},
    {100, "Version %s"},
    {101, "Stored"},
    {102, "Shrunk"},
    {103, "Reduced"},
    {104, "Reduced"},
    {105, "Reduced"},
    {106, "Reduced"},
    {107, "Imploded"},
    {108, "Tokenized"},
    {109, "Deflated"},
    {110, "Enhanced Deflation"},
    {111, "DCL Imploded"},
    {112, "Best Method"},
    {113, "Compressed Size: %d"},
    {114, "Uncompressed Size: %d"},
    {115, "Compression Method: %s"},
    {116, "Compression Ratio: %2.0f%%"},
    {117, "CRC: %x"},
    {118, "r"},
    {119, "h"},
    {120, "s"},
    {121, "a"},
    {122, "External File Attributes: %s"},
    {123, "File Type: %s"},
    {124, "Text"},
    {125, "Binary"},
    {126, "Encryption: %s"},
    {127, "Encrypted"},
    {128, "Not Encrypted"},
    {129, "Unknown"},
    {130, "Time Stamp: %s"},
    {131, "Made by Version: %f"},
    {132, "Version Needed to Extract: %f"},
    {133, "Comment: %s"},
    {134, "*.zip"},
    {135, "PKZip Archives (*.zip)|*.zip|Self Extracting Archives (*.exe)|*.exe|All Files (*.*)|*.*"},
    {136, "Select File Name"},
    {137, "OK"},
    {138, "Cancel"},
    {139, "Select Directory"},
    {140, "Enter Password"},
    {141, "&Password"},
    {142, "&Verify"},
    {150, "*.cab"},
    {151, "Cabinet Archives (*.cab)|*.CAB|All Files (*.*)|*.*"},
    {152, "*.txt"},
    {153, "Text Files (*.txt)|*.TXT|All Files (*.*)|*.*"},
    {154, "*.exe"},
    {155, "Self-Extracting Zip Files (*.exe)|*.EXE|All Files (*.*)|*.*"},
    {200, "VMS: request to read too many bytes [%d]"},
    {201, "VMS: invalid origin %d, should be 0, 1, 2"},
    {202, "VMS: Cannot open swap file %s"},
    {203, "VMS: Failed to seek in swap file %s"},
    {204, "VMS: Failed to read %d bytes from swap file %s"},
    {205, "VMS: Failed to write %d bytes to swap file %s"},
    {206, "VMS: request to write too many bytes [%d]"},
    {250, "Name"},
    {251, "Packed"},
    {252, "Method"},
    {253, "Ratio (%)"},
    {254, "CRC32"},
    {255, "Attributes"},
    {256, "Format"},
    {257, "Encrypted"},
    {258, "Time Stamp"},
    {259, "Size"},
    {260, "Version Made"},
    {261, "Version Needed"},
    {262, "Path"},
    {263, "Partial"},
    {264, "Executable"},
    {290, "None"},
    {291, "MSZip"},
    {310, " added "},
    {311, " deleted "},
    {312, " extracted "},
    {313, " freshened "},
    {314, " moved "},
    {315, " replaced "},
    {316, " logging "},
    {400, "Invalid Gzip"},
    {401, "Bad CRC"},
    {402, "Bad File Size"},
    {513, "Unhandled Entity"},
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Measures first, then writes. The arguments carry no types here, so each placeholder must match
// what is passed: %lld for a long long, %s for a C string.
std::string VFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up the list it is given, so it gets a copy and args is still at its
  // start for the writing pass.
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  // A negative result means that formatting failed; then, as for an empty result, out stays empty.
  if (needed > 0) {
    // The measured length leaves out the final zero byte, but vsnprintf needs room to write it, so
    // one byte is added here and cut off afterwards: "Version %s" with "2.1" measures 11, is
    // written into 12 and ends as 11.
    out.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(needed));
  }
  va_end(args);
  return out;
}
#pragma GCC diagnostic pop

// Table formats use %d; widen it so that 64-bit counts print whole.
std::string WidenIntegers(const std::string& format) {
  std::string f;
  for (size_t i = 0; i < format.size(); ++i) {
    // Only a percent sign directly followed by d is changed, so "%d bytes from %s" becomes "%lld
    // bytes from %s". The test on i + 1 lets a percent sign at the very end be copied without
    // reading past it.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
      f += "%lld";
      ++i;
    } else {
      f += format[i];
    }
  }
  return f;
}

}  // namespace

const AbStrRec* ErrorMessageTable() {
  // The language runs this initialiser once, even when several threads arrive together. The vector
  // is const and never resized, so the returned pointer stays good for MessageCount rows.
  static const std::vector<AbStrRec> table = [] {
    std::vector<AbStrRec> rows;
    rows.reserve(MessageCount);
    for (const MessageResource& res : MessageResources) rows.push_back({res.Code, res.Text});
    return rows;
  }();
  return table.data();
}

void InitMessages() { (void)ErrorMessageTable(); }

std::string LookupErrorMessage(int32_t code) {
  const AbStrRec* table = ErrorMessageTable();
  // The first match wins, so a code entered twice would show only its earlier row. Code 39 has no
  // row: the scan passes all of them and ends at the empty text.
  for (int i = 0; i < MessageCount; ++i)
    if (table[i].Code == code) return table[i].Message;
  return std::string();
}

// Without the widening, %d would take an int where a long long was passed, which the printf rules
// leave undefined.
std::string FormatMessage(const std::string& format, long long value) {
  return VFormat(WidenIntegers(format).c_str(), value);
}

// A %s needs a C string, so the characters of value are passed; they stay valid because value
// outlives the call.
std::string FormatMessage(const std::string& format, const std::string& value) {
  return VFormat(format.c_str(), value.c_str());
}

// The number must come before the text in the format, as in row 204: 512 and "a.tmp" give "VMS:
// Failed to read 512 bytes from swap file a.tmp".
std::string FormatMessage(const std::string& format, long long value, const std::string& text) {
  return VFormat(WidenIntegers(format).c_str(), value, text.c_str());
}

std::string FormatMessage(const std::string& format, const std::string& a, const std::string& b) {
  return VFormat(format.c_str(), a.c_str(), b.c_str());
}
