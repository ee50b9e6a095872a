// Each office is private and bounded, and reaches nothing a document points at.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "convert/olecall.h"
#include "office/document.h"
#include "office/officetestutil.h"
#include "office/privatedir.h"
#include "office/process.h"
#include "office/webfetch.h"
#include "office/wordapp.h"
#include "testutil.h"

using namespace kx;
namespace css = com::sun::star;

namespace {

class Isolation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { office::RegisterWordApplication(); }
};

Variant OpenDoc(const Variant& app, const std::string& path) {
  return OleGet(OleGet(app, "Documents"), "Open",
                {TkxOleArg::Text(path), TkxOleArg::Omitted(), TkxOleArg::Bool(false)});
}

int PageCount(const Variant& app) {
  return VarToInt(OleGet(OleGet(OleGet(OleGet(app, "ActiveWindow"), "ActivePane"), "Pages"), "Count"));
}

// The entries under the offices' root that carry this process's id.
std::set<std::string> FoldersOfThisProcess() {
  std::set<std::string> r;
  std::string prefix = "lumipix-office-" + std::to_string(getpid()) + "-";
  for (const auto& e : std::filesystem::directory_iterator(office::PrivateRoot()))
    if (e.path().filename().string().rfind(prefix, 0) == 0) r.insert(e.path().string());
  return r;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Loads `url` in `office` with `filter` and stores it at `path` in each of `formats`.
void Convert(office::TkxOfficeProcess& office, const std::string& url, const std::string& filter,
             const std::vector<std::pair<std::string, std::string>>& formats) {
  css::uno::Reference<css::frame::XComponentLoader> loader(office.Desktop, css::uno::UNO_QUERY_THROW);
  css::uno::Sequence<css::beans::PropertyValue> load(2);
  load[0].Name = "Hidden";
  load[0].Value <<= true;
  load[1].Name = "FilterName";
  load[1].Value <<= rtl::OUString::fromUtf8(filter.c_str());
  auto model = loader->loadComponentFromURL(rtl::OUString::fromUtf8(url.c_str()), "_blank", 0, load);
  for (const auto& [path, format] : formats) {
    css::uno::Sequence<css::beans::PropertyValue> store(1);
    store[0].Name = "FilterName";
    store[0].Value <<= rtl::OUString::fromUtf8(format.c_str());
    css::uno::Reference<css::frame::XStorable>(model, css::uno::UNO_QUERY_THROW)
        ->storeToURL(rtl::OUString::fromUtf8(office::FileUrl(path).c_str()), store);
  }
  css::uno::Reference<css::util::XCloseable>(model, css::uno::UNO_QUERY_THROW)->close(true);
}

const char kPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00\x00"
    "\x00\xfd\xd4\x9a\x73\x00\x00\x00\x12\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\x00\x04\xff\x41\xe8\xff\xff\xff\x00\x1f"
    "\xee\x05\xfb\x6d\xdc\xce\xad\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// The office's descriptors: 0, 1 and 2 on /dev/null, and none of the program's.
std::vector<std::string> LeakedDescriptors(pid_t office, const std::set<std::string>& ours) {
  std::vector<std::string> leaked;
  std::string dir = "/proc/" + std::to_string(office) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    int fd = std::stoi(e.path().filename().string());
    if ((fd <= 2 && target != "/dev/null") || ours.count(target))
      leaked.push_back(std::to_string(fd) + " -> " + target);
  }
  return leaked;
}

}  // namespace

TEST_F(Isolation, EachOfficeHasItsOwnFolderAndPipeWhateverTheUmaskAndNothingIsLeftAfterAKill) {
  // What a caller may leave open without close-on-exec: a redirected file, a pipe.
  kxtest::TempDir callers;
  std::string redirected = callers / "redirected.txt";
  kxtest::WriteFile(redirected, "");
  int file = open(redirected.c_str(), O_RDWR);
  int pipeEnds[2];
  ASSERT_TRUE(file >= 0 && pipe(pipeEnds) == 0);
  ASSERT_EQ(dup2(file, 9), 9);
  struct stat pst {};
  fstat(pipeEnds[0], &pst);
  std::set<std::string> ours = {redirected, "pipe:[" + std::to_string(pst.st_ino) + "]"};
  // Names the folders had before, which anyone could plant ahead as links or folders.
  kxtest::TempDir victim;
  std::string root = office::PrivateRoot();
  std::vector<std::string> planted;
  for (int n = 1; n <= 4; ++n) {
    std::string p = root + "/lumipix-office-" + std::to_string(getpid()) + "-" + std::to_string(n);
    ASSERT_EQ(n <= 2 ? symlink(victim.Path().c_str(), p.c_str()) : mkdir(p.c_str(), 0777), 0) << p;
    planted.push_back(p);
  }
  std::string folderA, folderB;
  std::vector<std::string> socketsA, socketsB;
  mode_t old = umask(0);
  {
    office::TkxOfficeProcess a, b;
    umask(old);
    folderA = a.Folder();
    folderB = b.Folder();
    socketsA = a.Sockets();
    socketsB = b.Sockets();
    const std::regex name("lumipix-office-" + std::to_string(getpid()) + "-[A-Za-z0-9]{6}");
    const std::regex pipe("lumipix-" + std::to_string(getpid()) + "-[0-9a-f]{32}");
    for (office::TkxOfficeProcess* p : {&a, &b}) {
      std::filesystem::path folder(p->Folder());
      EXPECT_EQ(folder.parent_path().string(), std::filesystem::path(root).lexically_normal().string());
      EXPECT_TRUE(std::regex_match(folder.filename().string(), name)) << folder;
      EXPECT_EQ(std::count(planted.begin(), planted.end(), p->Folder()), 0);
      EXPECT_EQ(ModeOf(p->Folder()), S_IFDIR | 0700) << folder;
      EXPECT_TRUE(std::regex_match(p->PipeName(), pipe)) << p->PipeName();
      EXPECT_EQ(p->WorkDir().rfind(p->Folder() + "/", 0), 0u);
      // Both of its pipes are there, and other users may not connect to them.
      ASSERT_EQ(p->Sockets().size(), 2u);
      for (const std::string& s : p->Sockets()) {
        EXPECT_TRUE(S_ISSOCK(ModeOf(s))) << s;
        EXPECT_EQ(ModeOf(s) & 077, 0u) << s;
      }
    }
    EXPECT_NE(a.PipeName(), b.PipeName());
    EXPECT_NE(a.Folder(), b.Folder());
    for (office::TkxOfficeProcess* p : {&a, &b})
      EXPECT_EQ(LeakedDescriptors(p->Pid(), ours), std::vector<std::string>{});
    // A killed office leaves its socket files; they go as soon as it is found dead.
    kill(a.Pid(), SIGKILL);
    for (int i = 0; i < 100 && a.Alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(a.Alive());
    for (const std::string& s : socketsA) EXPECT_NE(access(s.c_str(), F_OK), 0) << s;
    EXPECT_EQ(access(folderA.c_str(), F_OK), 0);
  }
  for (const std::string& gone : {folderA, folderB, socketsB[0], socketsB[1]})
    EXPECT_NE(access(gone.c_str(), F_OK), 0) << gone;
  // What was planted is neither used nor removed, and nothing was written through it.
  for (const std::string& p : planted) {
    EXPECT_NE(ModeOf(p), 0u) << p;
    std::filesystem::remove(p);
  }
  EXPECT_TRUE(std::filesystem::is_empty(victim.Path()));
  for (int fd : {file, 9, pipeEnds[0], pipeEnds[1]}) close(fd);
}

// A start that fails undoes what it made: no folder, no registration for the exit
// handler, no running watchdog (destroying it unjoined would end the program).
TEST_F(Isolation, AStartThatFailsLeavesNothingBehind) {
  kxtest::TempDir fake;
  kxtest::WriteFile(fake / "soffice.bin", "#!/bin/sh\nexit 81\n");  // asks to be started again, forever
  chmod((fake / "soffice.bin").c_str(), 0755);
  office::TkxOfficeProcess::SetProgramDir(fake.Path());
  std::set<std::string> before = FoldersOfThisProcess();
  for (int failing : {1, 2}) {
    office::SetBeforeSpawn([failing](int attempt) {
      if (attempt == failing) throw office::EOfficeError{"start " + std::to_string(attempt) + " refused"};
    });
    std::string message;
    try {
      office::TkxOfficeProcess p;
    } catch (const office::EOfficeError& e) {
      message = e.Message;
    }
    EXPECT_EQ(message, "start " + std::to_string(failing) + " refused");
    EXPECT_TRUE(office::RunningOfficeFolders().empty());
    EXPECT_EQ(FoldersOfThisProcess(), before);
  }
  office::SetBeforeSpawn(nullptr);
  // Without the hook the fake asks for restarts until the office gives up on it.
  std::string message;
  try {
    office::TkxOfficeProcess p;
  } catch (const office::EOfficeError& e) {
    message = e.Message;
  }
  office::TkxOfficeProcess::SetProgramDir("");
  EXPECT_EQ(message, "The word processor (LibreOffice) stopped while starting (exit code 81)");
  EXPECT_TRUE(office::RunningOfficeFolders().empty());
  EXPECT_EQ(FoldersOfThisProcess(), before);
  office::TkxOfficeProcess real;  // and a real office starts afterwards
  EXPECT_TRUE(real.Alive());
}

// A temporary folder that fills up while the office works is named as the cause, with
// what to do about it, and never taken for a damaged document; once there is room again
// the next document converts in the same office.
TEST_F(Isolation, AFullTemporaryFolderIsNamedAsTheCauseAndTheNextDocumentConverts) {
  kxtest::TempDir d;
  kxtest::SmallTmpfs fs(d / "tmp", "16m");
  if (!fs.Mounted()) GTEST_SKIP() << fs.Why;
  std::string two = kxtest::MadeDocument("two.docx"), three = kxtest::MadeDocument("three.docx");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* tmp = std::getenv("TMPDIR");
  std::string wasRuntime = runtime ? runtime : "", wasTmp = tmp ? tmp : "";
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", (d / "tmp").c_str(), 1);
  Variant app = CreateOleObject("Word.Application");
  Variant doc = OpenDoc(app, two);
  EXPECT_EQ(PageCount(app), 2);
  OleCall(doc, "Close", {TkxOleArg::Bool(false)});
  fs.Fill("filler");
  std::string m = kxtest::FailureText([&] {
    doc = OpenDoc(app, three);
    PageCount(app);
  });
  EXPECT_NE(m.find("the word processor's temporary folder " + d / "tmp" + " is full ("), std::string::npos) << m;
  EXPECT_NE(m.find("set TMPDIR to a folder with more room"), std::string::npos) << m;
  EXPECT_EQ(m.find("damaged"), std::string::npos) << m;
  std::filesystem::remove(d / "tmp/filler");
  doc = OpenDoc(app, three);
  EXPECT_EQ(PageCount(app), 3);
  OleCall(doc, "Close", {TkxOleArg::Bool(false)});
  OleCall(app, "Quit", {TkxOleArg::Bool(false)});
  if (runtime) setenv("XDG_RUNTIME_DIR", wasRuntime.c_str(), 1);
  if (tmp)
    setenv("TMPDIR", wasTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// The restart a fresh profile asks for is paid once per account; a kept record that is
// damaged costs that restart again and is replaced, and one that is a link is never read.
// No office runs the graphics self-tests of a first start (0.7 s).
TEST_F(Isolation, OfficesOfAnAccountStartOnceFromItsKeptExtensionsRecordWithoutSelfTests) {
  kxtest::TempDir cache;
  const char* was = std::getenv("XDG_CACHE_HOME");
  std::string before = was ? was : "";
  setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
  int starts = 0;
  office::SetBeforeSpawn([&starts](int attempt) { starts = attempt; });
  auto startsOfAnOffice = [&starts] {
    office::TkxOfficeProcess p;
    EXPECT_TRUE(p.Alive());
    for (const std::string& folder : office::RunningOfficeFolders())
      EXPECT_FALSE(std::filesystem::exists(folder + "/profile/user/GraphicsRenderTests.log"));
    return starts;
  };
  std::string seed = cache / "lumipix/office-extensions";
  EXPECT_EQ(startsOfAnOffice(), 2);
  EXPECT_EQ(ModeOf(seed) & 07777, 0700u);
  EXPECT_EQ(startsOfAnOffice(), 1);
  for (const auto& e : std::filesystem::recursive_directory_iterator(seed))
    if (e.is_regular_file()) kxtest::WriteFile(e.path().string(), "<damaged");
  EXPECT_EQ(startsOfAnOffice(), 2);
  EXPECT_NE(kxtest::ReadFile(seed + "/buildid"), "<damaged");
  EXPECT_EQ(startsOfAnOffice(), 1);
  std::filesystem::rename(seed, cache / "elsewhere");
  std::filesystem::create_directory_symlink(cache / "elsewhere", seed);
  EXPECT_EQ(startsOfAnOffice(), 2);
  EXPECT_TRUE(std::filesystem::is_symlink(seed));
  office::SetBeforeSpawn(nullptr);
  if (was)
    setenv("XDG_CACHE_HOME", before.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

TEST_F(Isolation, LinkedPicturesAreNeitherFetchedNorReadAndTheDocumentConverts) {
  kxtest::TempDir d;
  kxtest::LocalServer server;
  std::string local = d / "local.png";
  kxtest::WriteFile(local, std::string(kPng, sizeof kPng - 1));
  kxtest::WriteFile(d / "linked.html", "<html><body><p>Remote picture:</p><p><img src=\"" + server.Url("/x.png") +
                                           "\" width=\"200\" height=\"100\"></p><p>Local picture:</p><p><img src=\"" +
                                           local + "\" width=\"200\" height=\"100\"></p></body></html>");
  {
    office::TkxOfficeProcess maker;
    Convert(maker, office::FileUrl(d / "linked.html"), "HTML (StarWriter)",
            {{d / "linked.docx", "MS Word 2007 XML"}, {d / "linked.doc", "MS Word 97"}});
  }
  EXPECT_EQ(server.Connections(), 0);
  kxtest::FileWatch watch(local);
  Variant app = CreateOleObject("Word.Application");
  for (const char* name : {"linked.docx", "linked.doc"}) {
    Variant doc = OpenDoc(app, d / name);
    EXPECT_EQ(PageCount(app), 1) << name;
    OleCall(doc, "Close", {TkxOleArg::Bool(false)});
  }
  OleCall(app, "Quit", {TkxOleArg::Bool(false)});
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(watch.Events(), 0);
  // LibreOffice as it comes, on the same document, fetches the one and reads the other.
  std::string plain = "soffice -env:UserInstallation=" + office::FileUrl(d / "plain") +
                      " --headless --convert-to pdf --outdir " + d / "plain" + " " + d / "linked.docx" +
                      " >/dev/null 2>&1";
  ASSERT_EQ(std::system(plain.c_str()), 0);
  EXPECT_GT(server.Connections(), 0);
  EXPECT_GT(watch.Events(), 0);
}

TEST_F(Isolation, ADocumentNeedingMoreMemoryThanTheCeilingFailsAloneAndTheNextConverts) {
  kxtest::TempDir d;
  // Some 14 MB of paragraphs in a file of about 60 KB.
  std::string paragraph = "<w:p><w:r><w:t>" + std::string(40, 'x') + "</w:t></w:r></w:p>", body;
  for (int i = 0; i < 300000; ++i) body += paragraph;
  kxtest::WriteFile(d / "bomb.docx", kxtest::DocxOf(body));
  int ceiling = office::MemoryCeiling();
  office::SetMemoryCeiling(320);
  Variant app = CreateOleObject("Word.Application");
  auto t0 = std::chrono::steady_clock::now();
  std::string m = kxtest::FailureText([&] {
    OpenDoc(app, d / "bomb.docx");
    PageCount(app);
  });
  office::SetMemoryCeiling(ceiling);
  EXPECT_EQ(m, "The document needs more memory than the word processor may use (320 MB)");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
  Variant next = OpenDoc(app, kxtest::MadeDocument("two.docx"));
  EXPECT_EQ(PageCount(app), 2);
  OleCall(next, "Close", {TkxOleArg::Bool(false)});
  OleCall(app, "Quit", {TkxOleArg::Bool(false)});
}

TEST_F(Isolation, WebDocumentsAreFetchedApartAndFailuresNameTheAddress) {
  kxtest::LocalServer server;
  server.Serve("/docs/two.docx", kxtest::ReadFile(kxtest::MadeDocument("two.docx")));
  Variant app = CreateOleObject("Word.Application");
  Variant doc = OpenDoc(app, server.Url("/docs/two.docx"));
  EXPECT_EQ(PageCount(app), 2);
  OleCall(doc, "Close", {TkxOleArg::Bool(false)});
  EXPECT_GT(server.Connections(), 0);
  std::vector<std::string> folders = office::RunningOfficeFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(folders[0] + "/work")) << "the fetched copy goes with the document";

  Variant doc2 = OpenDoc(app, server.Url("/docs/two.docx"));
  EXPECT_EQ(PageCount(app), 2);
  OleCall(doc2, "Close", {TkxOleArg::Bool(false)});
  std::string missing = server.Url("/docs/missing.docx");
  EXPECT_EQ(kxtest::FailureText([&] { OpenDoc(app, missing); }), "The web address " + missing + " has no document");
  int port;
  {
    kxtest::LocalServer gone;  // a port where nothing listens any more
    port = gone.Port();
  }
  std::string nowhere = "http://127.0.0.1:" + std::to_string(port) + "/a.doc";
  EXPECT_EQ(kxtest::FailureText([&] { OpenDoc(app, nowhere); }),
            "The web address " + nowhere + " cannot be reached: no connection to 127.0.0.1:" + std::to_string(port));
  OleCall(app, "Quit", {TkxOleArg::Bool(false)});
}

// A web document is fetched within its size, time and redirect limits, and each
// failure names the limit it met; a redirect within them is followed.
TEST_F(Isolation, WebDocumentsStayWithinTheirLimits) {
  kxtest::LocalServer server;
  server.Serve("/docs/two.docx", kxtest::ReadFile(kxtest::MadeDocument("two.docx")));
  server.Redirect("/moved.docx", server.Url("/docs/two.docx"));
  server.Redirect("/loop1.docx", server.Url("/loop2.docx"));
  server.Redirect("/loop2.docx", server.Url("/loop1.docx"));
  server.Redirect("/away.docx", "ftp://127.0.0.1/a.docx");
  server.Endless("/endless.docx");
  server.Stall("/stalled.docx");
  office::SetWebLimitsReader([] { return office::TkxWebLimits{1, 3, 2}; });
  Variant app = CreateOleObject("Word.Application");
  Variant doc = OpenDoc(app, server.Url("/moved.docx"));
  EXPECT_EQ(PageCount(app), 2);
  OleCall(doc, "Close", {TkxOleArg::Bool(false)});
  auto failure = [&](const std::string& path) { return kxtest::FailureText([&] { OpenDoc(app, server.Url(path)); }); };
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(failure("/endless.docx"), "The document at the web address " + server.Url("/endless.docx") +
                                          " is larger than the limit of 1 MB (WebMaxSize=1)");
  EXPECT_EQ(failure("/stalled.docx"), "The document at the web address " + server.Url("/stalled.docx") +
                                          " did not arrive within the limit of 3 seconds (WebTimeout=3)");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  EXPECT_EQ(failure("/loop1.docx"), "The web address " + server.Url("/loop1.docx") +
                                        " redirects more often than the limit of 2 (WebRedirects=2)");
  EXPECT_EQ(failure("/away.docx"),
            "The web address " + server.Url("/away.docx") + " redirects to an address that is neither http nor https");
  // A user name and password are the address's business, not the message's.
  std::string secret = "http://ann:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/missing.docx?token=1";
  EXPECT_EQ(
      kxtest::FailureText([&] { OpenDoc(app, secret); }),
      "The web address http://127.0.0.1:" + std::to_string(server.Port()) + "/missing.docx?token=1 has no document");
  std::vector<std::string> folders = office::RunningOfficeFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(folders[0] + "/work")) << "nothing fetched is left behind";
  OleCall(app, "Quit", {TkxOleArg::Bool(false)});
  office::SetWebLimitsReader({});
}
