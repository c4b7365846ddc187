// A run on several workers prints and leaves exactly what a run on one CPU
// does: the same bytes on the console and the same tree, file by file, on the
// test corpus and on trees built for every way two jobs can meet (archives
// that share a folder, one name twice in an archive, a nested archive landing
// where another archive writes, an archive that overwrites the archive of a
// later job, failures and their pauses in between). The comparison runs once
// per test run; BW_EQUALITY_ROUNDS repeats it to shake out races (the
// parallel-rounds target runs 200).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;
using bwtest::ScratchDir;

namespace {

// What the comparison sees of one file, folder or link.
std::string Describe(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  std::string text = "mode ";
  text += std::to_string(info.st_mode);
  if (S_ISLNK(info.st_mode)) return text.append(" link to ").append(fs::read_symlink(path).string());
  // A folder's own date moves with every file made in it, on any number of workers.
  if (S_ISDIR(info.st_mode)) return text.append(" folder");
  text.append(" size ").append(std::to_string(info.st_size));
  text.append(" modified ").append(std::to_string(info.st_mtim.tv_sec)).append(".");
  text.append(std::to_string(info.st_mtim.tv_nsec));
  return text.append(" content ").append(bwtest::Sha256Hex(bwtest::ReadFile(path)));
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root))
    tree[fs::relative(e.path(), root).string()] = Describe(e.path());
  return tree;
}

struct TRunResult {
  std::string Output;
  std::map<std::string, std::string> Tree;
};

// Runs the program on a fresh copy of the template, always at the same path,
// so that the reports name the same files.
TRunResult RunOnCopy(const fs::path& templateFolder, const fs::path& runFolder, const std::string& option,
                     const std::string& prefix) {
  fs::remove_all(runFolder);
  const auto copy = bwtest::RunCommand("cp -a " + bwtest::ShellQuote(templateFolder.string()) + " " +
                                       bwtest::ShellQuote(runFolder.string()));
  EXPECT_EQ(copy.ExitCode, 0);
  TRunResult result;
  result.Output = bwtest::RunProgram(runFolder.string(), option, prefix);
  result.Tree = Snapshot(runFolder);
  return result;
}

// The one-CPU run against the run on all CPUs and on more workers than CPUs.
void ExpectSameOnEveryWorkerCount(const fs::path& templateFolder, const fs::path& runFolder,
                                  const std::string& option) {
  const bool haveTaskset = bwtest::RunCommand("command -v taskset > /dev/null").ExitCode == 0;
  const TRunResult one =
      RunOnCopy(templateFolder, runFolder, option, haveTaskset ? "taskset -c 0" : "BRINDLEWAY_TEST_WORKERS=1");
  ASSERT_FALSE(one.Output.empty());
  // The last: every job behind the head waits for its turn after a few bytes.
  for (const std::string prefix : {"", "BRINDLEWAY_TEST_WORKERS=4", "BRINDLEWAY_TEST_WORKERS=8",
                                   "BRINDLEWAY_TEST_WORKERS=32 BRINDLEWAY_TEST_CONSOLE_LIMIT=64"}) {
    std::string trace = "option \"";
    trace.append(option).append("\", ").append(prefix.empty() ? "all CPUs" : prefix);
    SCOPED_TRACE(trace);
    const TRunResult many = RunOnCopy(templateFolder, runFolder, option, prefix);
    EXPECT_EQ(many.Output, one.Output);
    EXPECT_EQ(many.Tree, one.Tree);
  }
}

std::string Entries(std::initializer_list<std::pair<std::string, std::string>> entries) {
  std::string json;
  for (const auto& [name, text] : entries)
    json += std::string(json.empty() ? "" : ",") + R"({"name":")" + name + R"(","text":")" + text + R"("})";
  return R"({"entries":[)" + json + "]}";
}

// A tree where jobs meet in every way they can.
void BuildMeetingTree(const fs::path& root) {
  fs::create_directories(root / "sub/deeper");
  // Three archives unpack into "a": the later one's file wins.
  bwtest::BuildZip(root / "a.zip", Entries({{"shared.txt", "a"}, {"sub/x.txt", "a"}, {"own.txt", "a"}}));
  bwtest::BuildZip(root / "a.b.zip", Entries({{"shared.txt", "ab"}, {"twice.txt", "first"}, {"twice.txt", "second"}}));
  bwtest::BuildZip(root / "A.c.zip", Entries({{"shared.txt", "ac"}, {"sub/x.txt", "ac"}}));
  // A nested archive, and another archive that writes where it unpacks and
  // replaces it before its turn.
  const fs::path inner = root / "inner.tmp";
  bwtest::BuildZip(inner, Entries({{"f.txt", "nested"}, {"deep.zip", "not a zip"}}));
  const std::string innerHex = bwtest::Hex(bwtest::ReadFile(inner));
  bwtest::BuildZip(root / "n.zip", R"({"entries":[{"name":"inner.zip","hex":")" + innerHex + R"("}]})");
  bwtest::BuildZip(inner, Entries({{"f.txt", "replaced"}, {"g.txt", "replaced"}}));
  bwtest::BuildZip(root / "n.x.zip", R"({"entries":[{"name":"inner/f.txt","text":"plain"},{"name":"inner.zip","hex":")" +
                                         bwtest::Hex(bwtest::ReadFile(inner)) + R"("}]})");
  fs::remove(inner);
  // An archive whose folder holds an archive of the walk, which it replaces.
  bwtest::BuildZip(root / "sub.zip", Entries({{"s.zip", "replaced by sub.zip"}, {"deeper/t.txt", "sub"}}));
  bwtest::BuildZip(root / "sub/s.zip", Entries({{"s.txt", "s"}}));
  bwtest::BuildZip(root / "sub/deeper/d.zip", Entries({{"d.txt", "d"}}));
  // Failures between them: an archive that is none, one with a damaged
  // entry, one whose name has no folder to give.
  bwtest::WriteFile(root / "broken.zip", "not an archive at all");
  bwtest::BuildZip(root / "crc.zip", R"({"entries":[{"name":"bad.txt","text":"damaged","crc":1},)"
                                     R"({"name":"good.txt","text":"fine"}]})");
  // An archive whose entries idle workers share: folder entries, damaged
  // entries, a nested archive among them.
  std::string many = R"({"entries":[{"name":"m/","text":"","external_attr":16,"dos_date":20001},)"
                     R"({"name":"m/in.zip","hex":")" + bwtest::Hex(bwtest::ReadFile(root / "a.zip")) + R"("})";
  for (int i = 0; i < 64; ++i) {
    std::string entry = R"(,{"name":"m/)";
    entry.append(std::to_string(i % 5)).append("/").append(std::to_string(i)).append(R"(.bin","method":8,"random":50000,"seed":)");
    entry.append(std::to_string(i)).append(i % 16 == 7 ? R"(,"crc":1})" : "}");
    many.append(entry);
  }
  bwtest::BuildZip(root / "many.zip", many.append("]}"));
  // Many small archives and a few larger entries, so that workers overlap;
  // the larger ones draw many percentages.
  for (int i = 0; i < 24; ++i) {
    std::string name = "s";
    name += std::to_string(i);
    std::string json = R"({"entries":[{"name":"r.bin","method":8,"random":)";
    json.append(std::to_string(i % 6 == 0 ? 3000000 : 2000)).append(R"(},{"name":"t.txt","text":")");
    json.append(name).append(R"("}]})");
    bwtest::BuildZip(root / (name + ".zip"), json);
  }
}

int Rounds() {
  const char* rounds = std::getenv("BW_EQUALITY_ROUNDS");
  return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 1;
}

TEST(ParallelOutput, SameAsOneCpuOnTheTestCorpus) {
  ScratchDir dir;
  const fs::path corpus = dir.Path() / "corpus";
  const auto copy = bwtest::RunCommand("cp -a " + bwtest::ShellQuote(bwtest::TestDataDir().string()) + " " +
                                       bwtest::ShellQuote(corpus.string()));
  ASSERT_EQ(copy.ExitCode, 0);
  for (int round = 0; round < Rounds(); ++round) ExpectSameOnEveryWorkerCount(corpus, dir.Path() / "run", "-R");
}

TEST(ParallelOutput, SameAsOneCpuWhereJobsMeet) {
  ScratchDir dir;
  const fs::path tree = dir.Path() / "tree";
  BuildMeetingTree(tree);
  for (int round = 0; round < Rounds(); ++round)
    for (const std::string option : {"", "-r", "-R"}) ExpectSameOnEveryWorkerCount(tree, dir.Path() / "run", option);
}

}  // namespace
