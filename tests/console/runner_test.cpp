#include "console/runner.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/infoslot.h"
#include "core/project.h"
#include "engine/batch.h"
#include "engine/runreport.h"
#include "platform/files.h"
#include "testutil.h"

using kx::Project;
using kxtest::ProjectScope;
using kxtest::ReadFile;
using kxtest::WriteFile;

namespace {

struct RecordingInfo : kx::TkxInfoBase {
  std::map<std::string, int> Counts;
  std::vector<std::string> Actions;
  void Count(const std::string& key, int, int inc) override { Counts[key] += inc; }
  void OpenLink(const std::string&, const std::string& action, const std::string&) override {
    Actions.push_back(action);
  }
  void HandleError(const std::string&) override {}
};

struct RunnerScope {
  ProjectScope S;
  RecordingInfo Rec;
  kx::TkxConsoleRunner Runner;
  RunnerScope() { kx::Info = &Rec; }
  ~RunnerScope() { kx::Info = nullptr; }
  void Options(const std::string& extra) {
    Project->SetSettingsText("Source=" + S.Dir.Path() + "in/*.doc\nTarget=" + S.Dir.Path() +
                             "out/\nLogFile=" + S.Dir.Path() + "run.log\n" + extra);
  }
};

}  // namespace

TEST(RunLog, LineFormatAndErrorReportText) {
  EXPECT_EQ(kx::RunLogLine(kx::TkxNode::Success, "/a.doc", "/o/a-*.png"), "Success => /a.doc => /o/a-*.png");
  EXPECT_EQ(kx::RunLogLine(kx::TkxNode::Failure, "/a.doc", "Bad"), "Failure => /a.doc => Bad");
  EXPECT_EQ(kx::RunLogLine(kx::TkxNode::Running, "/a.doc", ""), "Running => /a.doc => ");
  EXPECT_EQ(kx::CommaText({"plain", "with blank", "a,b", "say \"hi\"", "tab\there"}),
            "plain,\"with blank\",\"a,b\",\"say \"\"hi\"\"\",\"tab\there\"");
  EXPECT_EQ(kx::CommaText({""}), "\"\"");
  EXPECT_EQ(kx::ErrorReportAction({"Why?", "x"}), "err&e=Why%3F,x");
}

// What leaves the machine in an error report: no user name, password, query or path.
TEST(RunLog, ErrorReportsCarryNoPersonPasswordQueryOrPath) {
  EXPECT_EQ(kx::ReportSafeText("The web address https://ann:s3cret@host.example/docs/a.doc?token=42#p has no document"),
            "The web address https://host.example/docs/a.doc has no document");
  EXPECT_EQ(kx::ReportSafeText("CreateDir Failed: /home/ann/out/x: Permission denied"),
            "CreateDir Failed: <path>: Permission denied");
  EXPECT_EQ(kx::ReportSafeText("The folder /home/ann/my old docs/ cannot be searched: Permission denied"),
            "The folder <path> cannot be searched: Permission denied");
  EXPECT_EQ(kx::ReportSafeText("Cannot open file \"/home/ann/my docs/a b.doc\". No such file or directory"),
            "Cannot open file \"<path>\". No such file or directory");
  EXPECT_EQ(kx::ReportSafeText("Source=file:///home/ann/a.doc failed (see /tmp/x.log)"),
            "Source=<path> failed (see <path>)");
  EXPECT_EQ(kx::ReportSafeText("1/2 pages and/or a 3/4 page"), "1/2 pages and/or a 3/4 page");
  // Messages that differed only in their paths go out once.
  EXPECT_EQ(kx::ErrorReportAction({"CreateDir Failed: /home/ann/a: Permission denied",
                                   "CreateDir Failed: /home/bob/b: Permission denied"}),
            "err&e=\"CreateDir Failed: <path>: Permission denied\"");
}

TEST(Runner, OneConvertedOneFailedGiveTwoLinesAndOneReport) {
  RunnerScope r;
  r.Options("");
  WriteFile(r.S.Dir / "in/a.doc", "");
  WriteFile(r.S.Dir / "in/b-fail.doc", "");
  r.Runner.Run();
  std::string log = ReadFile(r.S.Dir / "run.log");
  ASSERT_EQ(r.Runner.Log.Count(), 2);
  EXPECT_EQ(log, r.Runner.Log[0] + "\r\n" + r.Runner.Log[1] + "\r\n");
  int ok = r.Runner.Log[0].rfind("Success => ", 0) == 0 ? 0 : 1;
  EXPECT_EQ(r.Runner.Log[ok], "Success => " + r.S.Dir / "in/a.doc" + " => " + r.S.Dir / "out/a.png");
  EXPECT_EQ(r.Runner.Log[1 - ok], "Failure => " + r.S.Dir / "in/b-fail.doc" + " => Failed: b-fail.doc");
  EXPECT_EQ(r.Rec.Actions, (std::vector<std::string>{"err&e=\"Failed: b-fail.doc\""}));
  EXPECT_EQ(r.Rec.Counts["C"], 1);
  EXPECT_EQ(r.Rec.Counts["A"], 2);
  EXPECT_EQ(r.Rec.Counts["S"], 1);
  EXPECT_EQ(r.Rec.Counts["F"], 1);
}

TEST(Runner, ADocumentWhoseConverterThrowsIsAFailureInLogAndCounters) {
  RunnerScope r;
  r.Options("");
  WriteFile(r.S.Dir / "in/throw.doc", "");
  r.Runner.Run();
  ASSERT_EQ(r.Runner.Log.Count(), 1);
  EXPECT_EQ(r.Runner.Log[0], "Failure => " + r.S.Dir / "in/throw.doc" + " => thrown for throw.doc");
  EXPECT_EQ(r.Rec.Counts["F"], 1);
  EXPECT_EQ(r.Rec.Actions, (std::vector<std::string>{"err&e=\"thrown for throw.doc\""}));
}

TEST(Runner, SameMessageThreeTimesCountsThreeReportsOnceEncoded) {
  RunnerScope r;
  r.Options("ThreadsCount=2");
  kxtest::FailMessage = "Cannot open? a,b";
  for (const char* n : {"1-fail.doc", "2-fail.doc", "3-fail.doc"}) WriteFile(r.S.Dir / ("in/" + std::string(n)), "");
  r.Runner.Run();
  EXPECT_EQ(r.Rec.Counts["F"], 3);
  EXPECT_EQ(r.Rec.Actions, (std::vector<std::string>{"err&e=\"Cannot open%3F a,b\""}));
}

TEST(Runner, NothingFoundWritesAnEmptyLogAndNoReport) {
  RunnerScope r;
  r.Options("");
  kxtest::MakeDir(r.S.Dir / "in");
  r.Runner.Run();
  EXPECT_TRUE(kx::FileExists(r.S.Dir / "run.log"));
  EXPECT_EQ(ReadFile(r.S.Dir / "run.log"), "");
  EXPECT_TRUE(r.Rec.Actions.empty());
  EXPECT_TRUE(kx::DirectoryExists(r.S.Dir / "out"));  // the target folder was created
}

TEST(Runner, LogIsReplacedNotAppendedAndAbsentLogFileWritesNothing) {
  RunnerScope r;
  WriteFile(r.S.Dir / "run.log", "old line\r\nanother\r\n");
  WriteFile(r.S.Dir / "in/a.doc", "");
  r.Options("");
  r.Runner.Run();
  EXPECT_EQ(ReadFile(r.S.Dir / "run.log"), "Success => " + r.S.Dir / "in/a.doc" + " => " + r.S.Dir / "out/a.png\r\n");
  Project->SetOption("LogFile", "");
  std::remove((r.S.Dir / "run.log").c_str());
  r.Runner.Run();
  EXPECT_FALSE(kx::FileExists(r.S.Dir / "run.log"));
}

TEST(Runner, FourThreadsTwoDocumentsEndsWhenAllFourEnded) {
  RunnerScope r;
  r.Options("ThreadsCount=4");
  WriteFile(r.S.Dir / "in/a.doc", "");
  WriteFile(r.S.Dir / "in/b.doc", "");
  r.Runner.Run();
  EXPECT_EQ(kxtest::TestLog().Constructed.load(), 4);
  EXPECT_EQ(kxtest::TestLog().Destroyed.load(), 4);
  EXPECT_EQ(r.Runner.Log.Count(), 2);
  EXPECT_EQ(r.Runner.Chain->Alive(), 0);
}

// A target that cannot be had stops the run before anything starts, with the
// system's reason: one that names no folder, one that cannot be made.
TEST(Runner, ATargetThatCannotBeHadStopsTheRunBeforeAnythingStarts) {
  RunnerScope r;
  WriteFile(r.S.Dir / "in/a.doc", "");
  kxtest::MakeDir(r.S.Dir / "locked");
  chmod((r.S.Dir / "locked").c_str(), 0555);
  for (const std::string& target : {std::string("file:"), r.S.Dir / "locked/out/"}) {
    Project->SetSettingsText("Source=" + r.S.Dir / "in/*.doc" + "\nTarget=" + target +
                             "\nLogFile=" + r.S.Dir / "run.log");
    std::string why;
    {
      kxtest::FileModesHold hold;  // as any account: root may write the locked folder
      why = kxtest::FailureText([&] { r.Runner.Run(); });
    }
    if (target == "file:")
      EXPECT_NE(why.find("\"Target\""), std::string::npos) << why;
    else
      EXPECT_EQ(why, "CreateDir Failed: " + r.S.Dir / "locked/out: Permission denied");
  }
  chmod((r.S.Dir / "locked").c_str(), 0755);
  EXPECT_EQ(kxtest::TestLog().Constructed.load(), 0);
  EXPECT_FALSE(kx::FileExists(r.S.Dir / "run.log"));
  EXPECT_EQ(r.Rec.Counts["C"], 0);
}

TEST(Runner, AnUnwritableLogStopsTheRunBeforeTheFirstDocument) {
  RunnerScope r;
  r.Options("");
  Project->SetOption("LogFile", r.S.Dir / "no/folder/run.log");
  WriteFile(r.S.Dir / "in/x-fail.doc", "");
  EXPECT_THROW(r.Runner.Run(), std::runtime_error);
  EXPECT_EQ(kxtest::TestLog().Constructed.load(), 0);
  EXPECT_EQ(r.Rec.Counts["C"], 0);
  EXPECT_TRUE(r.Rec.Actions.empty());
}
