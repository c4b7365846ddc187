/*
 * Loads the expected results for the test archives by parsing JSON text into a tree of TJson
 * values and copying that tree into manifest records. TJsonParser walks the text once with a
 * single position, and TJson's accessors check the kind of each value as ReadEntry and
 * ReadManifest ask for it. ReadFixtureManifest then lays a second document over those records,
 * finding archives by path and entries by name. Wrong syntax, a wrong kind or an unmatched name
 * ends in an exception, so a caller gets a whole list or none.
 */
#include "tests/support/FixtureManifest.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "tests/support/TestPaths.h"

namespace bwtest {

namespace {

// A JSON value: just enough of the format for the manifest (objects, arrays,
// strings with escapes, numbers, true, false, null).
struct TJson {
  // Kind says which one of the fields below holds the value; the others keep their defaults. The
  // default is Null, so a fresh TJson already stands for null, and ParseValue depends on that.
  enum class TKind { Null, Bool, Number, String, Array, Object } Kind = TKind::Null;
  bool Bool = false;
  double Number = 0;
  std::string String;
  std::vector<TJson> Array;
  std::map<std::string, TJson> Object;

  // The member key of an object; a missing member reads as null.
  const TJson& operator[](const std::string& key) const {
    // Static because the function returns a reference, which must outlive the call. Looking up a
    // further member in this null throws, since its kind is not Object.
    static const TJson null;
    if (Kind != TKind::Object) throw std::runtime_error("manifest: \"" + key + "\" asked of a value that is not an object");
    const auto it = Object.find(key);
    return it == Object.end() ? null : it->second;
  }
  bool IsNull() const { return Kind == TKind::Null; }
  bool AsBool() const {
    Expect(TKind::Bool, "true or false");
    return Bool;
  }
  // Numbers are held as double, so the value is cut to an integer and compared with what it came
  // from: 12 passes, while 12.5 becomes 12, differs and throws.
  int64_t AsInt() const {
    Expect(TKind::Number, "a number");
    const auto value = static_cast<int64_t>(Number);
    if (static_cast<double>(value) != Number) throw std::runtime_error("manifest: a whole number was expected");
    return value;
  }
  const std::string& AsString() const {
    Expect(TKind::String, "a string");
    return String;
  }
  const std::vector<TJson>& AsArray() const {
    Expect(TKind::Array, "an array");
    return Array;
  }

private:
  void Expect(TKind kind, const char* what) const {
    if (Kind != kind) throw std::runtime_error(std::string("manifest: ") + what + " was expected");
  }
};

// Recursive descent over a text that it refers to but does not own: the string must live until
// ParseDocument returns. At_ is the next unread byte, and each parse method leaves it just past
// what it took.
class TJsonParser {
public:
  explicit TJsonParser(const std::string& text) : Text_(text) {}

  TJson ParseDocument() {
    TJson value = ParseValue();
    SkipSpace();
    // Space may follow the value, but other text may not: "{} x" fails at the x.
    if (At_ != Text_.size()) Fail("text after the value");
    return value;
  }

private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("manifest: " + what + " at byte " + std::to_string(At_));
  }

  void SkipSpace() {
    while (At_ < Text_.size() && (Text_[At_] == ' ' || Text_[At_] == '\n' || Text_[At_] == '\r' || Text_[At_] == '\t'))
      ++At_;
  }

  // Takes one byte and throws at the end of the text, so callers need no bounds check of their
  // own.
  char Next() {
    if (At_ >= Text_.size()) Fail("unexpected end");
    return Text_[At_++];
  }

  void Take(char expected) {
    if (Next() != expected) {
      // Steps back so that the reported position is that of the offending byte, not the one after
      // it.
      --At_;
      Fail(std::string("'") + expected + "' expected");
    }
  }

  void TakeWord(const char* word) {
    for (const char* c = word; *c; ++c) Take(*c);
  }

  // Chooses the form by the first byte after any space and calls itself for members and elements,
  // so the depth of nesting is also the depth of the call stack.
  TJson ParseValue() {
    SkipSpace();
    if (At_ >= Text_.size()) Fail("unexpected end");
    TJson value;
    switch (Text_[At_]) {
      case '{':
        value.Kind = TJson::TKind::Object;
        ++At_;
        SkipSpace();
        // The empty object is handled before the loop, because the loop demands a key first. That
        // same demand rejects a comma before the closing brace.
        if (At_ < Text_.size() && Text_[At_] == '}') {
          ++At_;
          break;
        }
        for (;;) {
          SkipSpace();
          std::string key = ParseString();
          SkipSpace();
          Take(':');
          // A repeated key overwrites the earlier value, so the last one counts.
          value.Object[std::move(key)] = ParseValue();
          SkipSpace();
          // Next consumes the closing brace. Any other byte is given back, so that Take can either
          // accept it as the comma or report it at its own position.
          if (Next() == '}') break;
          --At_;
          Take(',');
        }
        break;
      case '[':
        value.Kind = TJson::TKind::Array;
        ++At_;
        SkipSpace();
        if (At_ < Text_.size() && Text_[At_] == ']') {
          ++At_;
          break;
        }
        for (;;) {
          // An element must follow each comma, so "[1,]" fails with "a value expected" at the
          // bracket.
          value.Array.push_back(ParseValue());
          SkipSpace();
          if (Next() == ']') break;
          --At_;
          Take(',');
        }
        break;
      case '"':
        value.Kind = TJson::TKind::String;
        value.String = ParseString();
        break;
      case 't':
        TakeWord("true");
        value.Kind = TJson::TKind::Bool;
        value.Bool = true;
        break;
      case 'f':
        TakeWord("false");
        value.Kind = TJson::TKind::Bool;
        break;
      case 'n':
        TakeWord("null");
        break;
      default: {
        // strtod stops by itself at the first byte that cannot belong to the number, at the latest
        // at the null that c_str guarantees. The distance it moved is how far At_ advances; no
        // movement means there was no value here.
        const char* start = Text_.c_str() + At_;
        char* end = nullptr;
        value.Kind = TJson::TKind::Number;
        value.Number = std::strtod(start, &end);
        if (end == start) Fail("a value expected");
        At_ += static_cast<size_t>(end - start);
      }
    }
    return value;
  }

  // Reads exactly four digits, the highest first, shifting the earlier ones up by four bits each
  // time: "00e9" gives 0xE9.
  unsigned ParseHex4() {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Next();
      code <<= 4;
      if (c >= '0' && c <= '9') code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') code |= static_cast<unsigned>(c - 'A' + 10);
      else Fail("a hex digit expected");
    }
    return code;
  }

  // Writes a code point as one to four bytes: the first carries the length mark and the top bits,
  // each later one 0x80 and six bits. For example 0xE9 becomes C3 A9, from 0xE9 >> 6 = 3 and 0xE9
  // & 0x3F = 0x29.
  void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Bytes other than the quote and the backslash are copied unchanged, so UTF-8 in the text passes
  // straight through; escapes are replaced by what they stand for.
  std::string ParseString() {
    Take('"');
    std::string out;
    for (;;) {
      const char c = Next();
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      switch (const char e = Next()) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = ParseHex4();
          if (code >= 0xD800 && code < 0xDC00) {  // a surrogate pair
            Take('\\');
            Take('u');
            const unsigned low = ParseHex4();
            if (low < 0xDC00 || low >= 0xE000) Fail("a low surrogate expected");
            // Each half gives ten bits above 0x10000: D83D and DE00 make 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default: Fail("an unknown escape");
      }
    }
  }

  const std::string& Text_;
  size_t At_ = 0;
};

// Turns each pair of digits into one byte, so "c3a9" gives two bytes and an empty string gives
// none. The length check keeps the last substr from being a single digit.
std::string FromHex(const std::string& hex) {
  if (hex.size() % 2) throw std::runtime_error("manifest: odd hex string " + hex);
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string StringOrEmpty(const TJson& value) { return value.IsNull() ? std::string() : value.AsString(); }

// Members read directly are required: a missing one reads as null and fails the kind check. The
// others may be null or absent, which leaves a string empty or an optional unset.
TManifestEntry ReadEntry(const TJson& e) {
  TManifestEntry entry;
  entry.Name = e["name"].AsString();
  entry.RawName = FromHex(e["name_hex"].AsString());
  entry.Method = static_cast<int>(e["method"].AsInt());
  entry.Flags = static_cast<int>(e["flags"].AsInt());
  entry.IsDir = e["is_dir"].AsBool();
  entry.Encrypted = e["encrypted"].AsBool();
  entry.Password = StringOrEmpty(e["password"]);
  // The checksum is a string of hex digits in the JSON, unlike the sizes, which are numbers.
  entry.Crc32 = static_cast<uint32_t>(std::stoul(e["crc32"].AsString(), nullptr, 16));
  // Left unset when the manifest does not say, which is different from a recorded false.
  if (!e["crc_matches"].IsNull()) entry.CrcMatches = e["crc_matches"].AsBool();
  if (!e["compressed_size"].IsNull()) entry.CompressedSize = e["compressed_size"].AsInt();
  entry.Size = e["size"].AsInt();
  entry.Sha256 = StringOrEmpty(e["sha256"]);
  entry.DiskStart = static_cast<int>(e["disk_start"].AsInt());
  entry.Extract = e["extract"].AsBool();
  entry.SkipReason = StringOrEmpty(e["skip_reason"]);
  if (!e["target_hex"].IsNull()) entry.Target = FromHex(e["target_hex"].AsString());
  return entry;
}

}  // namespace

std::vector<TManifestArchive> ReadManifest(const std::filesystem::path& path) {
  // Kept in a named variable because the parser holds a reference to it.
  const std::string text = ReadFile(path);
  const TJson document = TJsonParser(text).ParseDocument();
  std::vector<TManifestArchive> archives;
  for (const TJson& a : document["archives"].AsArray()) {
    TManifestArchive archive;
    archive.Path = a["path"].AsString();
    archive.Opens = a["opens"].AsBool();
    archive.OpenError = StringOrEmpty(a["open_error"]);
    for (const TJson& e : a["entries"].AsArray()) archive.Entries.push_back(ReadEntry(e));
    archives.push_back(std::move(archive));
  }
  return archives;
}

// Applies the departures to the freshly read records, so the manifest file itself stays untouched.
// Each departure must have an entries array, even an empty one.
std::vector<TManifestArchive> ReadFixtureManifest() {
  std::vector<TManifestArchive> archives = ReadManifest(TestDataDir() / "fixtures" / "manifest.json");
  // Where this reader goes past what the manifest records: an archive that
  // opens after all, an entry that is extracted after all.
  const TJson departures = TJsonParser(ReadFile(TestDataDir() / "fixture_departures.json")).ParseDocument();
  for (const TJson& d : departures["archives"].AsArray()) {
    auto archive = std::find_if(archives.begin(), archives.end(),
                                [&](const TManifestArchive& a) { return a.Path == d["path"].AsString(); });
    // A departure that matches nothing is an error, so a renamed or removed archive cannot leave
    // it silently without effect.
    if (archive == archives.end()) throw std::runtime_error("departures: no archive " + d["path"].AsString());
    if (!d["opens"].IsNull()) {
      archive->Opens = d["opens"].AsBool();
      archive->OpenError.clear();
    }
    if (!d["report"].IsNull()) archive->Report = d["report"].AsString();
    for (const TJson& e : d["entries"].AsArray()) {
      // Takes the first entry of that name; later ones with the same name keep what the manifest
      // says.
      auto entry = std::find_if(archive->Entries.begin(), archive->Entries.end(),
                                [&](const TManifestEntry& m) { return m.Name == e["name"].AsString(); });
      if (entry == archive->Entries.end()) throw std::runtime_error("departures: no entry " + e["name"].AsString());
      entry->Extract = e["extract"].AsBool();
      // The recorded reason belongs to the manifest's outcome, which the departure has just
      // replaced.
      entry->SkipReason.clear();
      entry->Target = e["target"].AsString();
    }
  }
  return archives;
}

}  // namespace bwtest
