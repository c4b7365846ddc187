// An archive whose entries are shared among lanes prints and leaves what one
// thread does: the same console bytes, the same files, the folders of folder
// entries with their dates, and no folder that only failed entries needed.
#include "driver/EntryLanes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "engine/util/Messages.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;
using bwtest::ScratchDir;

namespace {

// Every file and folder below root: mode, size, date and content; the date
// of a folder only where a folder entry sets it (others move with every file
// made in them).
std::map<std::string, std::string> Snapshot(const fs::path& root, const std::set<std::string>& datedFolders) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).generic_string();
    const fs::file_status status = fs::symlink_status(e.path());
    std::string text = "mode ";
    text.append(std::to_string(static_cast<unsigned>(status.permissions())));
    const bool folder = fs::is_directory(status);
    if (!folder || datedFolders.count(name) > 0)
      text.append(" modified ").append(std::to_string(fs::last_write_time(e.path()).time_since_epoch().count()));
    if (!folder) text.append(" content ").append(bwtest::Sha256Hex(bwtest::ReadFile(e.path())));
    tree[name] = text;
  }
  return tree;
}

// Names every path where the trees differ.
void ExpectSameTree(const std::map<std::string, std::string>& actual,
                    const std::map<std::string, std::string>& expected) {
  std::set<std::string> paths;
  for (const auto& [path, text] : actual) paths.insert(path);
  for (const auto& [path, text] : expected) paths.insert(path);
  for (const std::string& path : paths) {
    const auto a = actual.find(path);
    const auto e = expected.find(path);
    EXPECT_EQ(a == actual.end() ? "missing" : a->second, e == expected.end() ? "missing" : e->second) << path;
  }
}

struct TJobRun {
  std::string Output;
  int Asked = 0;  // workers the job asked for
  int Lent = 0;
  int Returned = 0;
};

// Unpacks the archive as a job of a run that lends up to `lend` workers.
TJobRun RunJob(const std::string& path, int lend) {
  InitMessages();
  TRunState state;
  state.ArchiveQueue.Append(path);
  TDirectOutput output(state.Pauses);
  TJobRun run;
  TJobContext context;
  context.State = &state;
  context.Output = &output;
  context.IsQueued = [](const std::string&) { return false; };
  if (lend > 0) {
    context.LendWorkers = [&run, lend](int wanted) {
      run.Asked += wanted;
      const int count = std::min(wanted, lend);
      run.Lent += count;
      return count;
    };
    context.ReturnWorkers = [&run](int count) { run.Returned += count; };
  }
  testing::internal::CaptureStdout();
  UnpackArchive(context, path);
  run.Output = bwtest::TakeCapturedStdout();
  return run;
}

std::string Entry(const std::string& name, const std::string& rest) {
  std::string json = R"({"name":")";
  return json.append(name).append("\",").append(rest).append("}");
}

// Folder entries (one left empty), many deflated entries over four folders,
// damaged entries in a folder entry's folder, in a folder of their own and
// below a folder that others fill, an empty file, and dates that differ.
std::string SharedArchive() {
  std::string json = R"({"entries":[)";
  std::string keptFolder = R"("text":"","external_attr":)";
  keptFolder.append(std::to_string((040750u << 16) | 0x10)).append(R"(,"dos_date":20001,"dos_time":1000)");
  json.append(Entry("kept/", keptFolder));
  json.append(",").append(Entry("empty/", R"("text":"","external_attr":16,"dos_date":21025)"));
  for (int i = 0; i < 64; ++i) {
    std::string name = "d";
    name.append(std::to_string(i % 4)).append("/f").append(std::to_string(i)).append(".bin");
    std::string rest = R"("method":8,"random":50000,"seed":)";
    rest.append(std::to_string(i)).append(R"(,"dos_time":)").append(std::to_string(0x6000 | ((i % 60) << 5)));
    json.append(",").append(Entry(name, rest));
    if (i == 20) json.append(",").append(Entry("lonely/bad.txt", R"("text":"damaged","crc":1)"));
    if (i == 30) json.append(",").append(Entry("d0/only/bad.txt", R"("text":"damaged","crc":1)"));
    if (i == 40) json.append(",").append(Entry("kept/bad.txt", R"("text":"damaged","crc":1)"));
  }
  json.append(",").append(Entry("zero.txt", R"("text":"")"));
  return json.append("]}");
}

TEST(EntryLanes, SharedEntriesLeaveWhatOneThreadLeaves) {
  ScratchDir dir;
  const std::string path = dir / "big.zip";
  bwtest::BuildZip(path, SharedArchive());
  const fs::path target = dir.Path() / "big";
  const std::set<std::string> dated = {"kept", "empty"};

  const TJobRun one = RunJob(path, 0);
  const auto oneTree = Snapshot(target, dated);
  ASSERT_TRUE(oneTree.count("kept/bad.txt") == 0 && oneTree.count("lonely") == 0 && oneTree.count("d0/only") == 0);
  ASSERT_EQ(oneTree.count("empty"), 1u);
  for (const int lend : {1, 3}) {
    std::string trace = std::to_string(lend);
    SCOPED_TRACE(trace.append(" workers lent"));
    fs::remove_all(target);
    const TJobRun shared = RunJob(path, lend);
    EXPECT_GT(shared.Lent, 0);
    EXPECT_EQ(shared.Returned, shared.Lent);
    EXPECT_EQ(shared.Output, one.Output);
    ExpectSameTree(Snapshot(target, dated), oneTree);
  }
}

TEST(EntryLanes, ArchivesThatCannotBeSharedAreNotAskedFor) {
  ScratchDir dir;
  struct Case {
    const char* why;
    std::string json;
  };
  // count entries named f0, f1, ..., each with the given data.
  const auto entries = [](int count, const std::string& data) {
    std::string json;
    for (int i = 0; i < count; ++i) {
      std::string name = "f";
      name.append(std::to_string(i));
      json.append(i == 0 ? "" : ",").append(Entry(name, data));
    }
    return json;
  };
  const std::string many = entries(40, R"("random":60000)");
  const Case cases[] = {
      {"one name twice", R"({"entries":[)" + many + "," + Entry("f1", R"("text":"again")") + "]}"},
      {"a name in another's path", R"({"entries":[)" + many + "," + Entry("f1/g", R"("text":"under")") + "]}"},
      {"too few entries", R"({"entries":[)" + Entry("a", R"("random":3000000)") + "]}"},
      {"too little data", R"({"entries":[)" + entries(200, R"("text":"x")") + "]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = dir / "c.zip";
    bwtest::BuildZip(path, c.json);
    fs::remove_all(dir.Path() / "c");
    EXPECT_EQ(RunJob(path, 3).Asked, 0);
  }
  // Into a folder that was there before, nothing is shared either.
  bwtest::BuildZip(dir / "c.zip", R"({"entries":[)" + many + "]}");
  fs::remove_all(dir.Path() / "c");
  EXPECT_GT(RunJob(dir / "c.zip", 3).Lent, 0);
  EXPECT_EQ(RunJob(dir / "c.zip", 3).Asked, 0);
}

}  // namespace
