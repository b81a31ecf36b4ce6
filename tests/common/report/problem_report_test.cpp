// A report made from a log with a client's and a peer's addresses in it: its parts, in order,
// with only the peer's address told, and never over a file that is there.

#include "common/report/problem_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace vortane::report {
namespace {

class ProblemReportTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() /
              ("vortane-report-test-" + std::to_string(random()));
    std::filesystem::create_directory(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name) << text;
  }
  std::string readFile(const std::string& name) {
    std::ifstream in(folder_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
};

TEST_F(ProblemReportTest, TellsTheStatesTheLogAndTheRulesWithOnlyThePeersAddress) {
  writeFile("service.log.1", "2026-12-18T10:00:00Z an older run by ana\n");
  writeFile("service.log",
            "2026-12-18T10:01:00Z peer taken: an internet gateway at 10.99.0.2\n"
            "2026-12-18T10:01:01Z leak rules installed: through the tunnel VORTANE (its "
            "addresses 10.77.0.2); outside it only the peer (udp 10.99.0.2 port 7000)\n"
            "2026-12-18T10:01:02Z the local address 10.99.0.1 in /home/ana/x\n");
  ReportFacts facts;
  facts.versions = "window and service 1.2.1";
  facts.states = {{"2026-12-18T10:01:00Z", 0, 0}, {"2026-12-18T10:01:02Z", 4, 0}};
  facts.userName = "ana";
  facts.homePath = "/home/ana";
  facts.serviceLog = (folder_ / "service.log").string();
  const std::string path = (folder_ / "report.txt").string();
  ASSERT_TRUE(saveProblemReport(path, facts).ok());
  const std::string report = readFile("report.txt");

  std::size_t at = 0;
  for (const char* part :
       {"Vortane problem report, made ", "Versions: window and service 1.2.1", "System: ",
        "== States the window heard (UTC) ==", "2026-12-18T10:01:00Z 0 discovering, error 0",
        "2026-12-18T10:01:02Z 4 started, error 0", "== The service's log", "an older run by [user]",
        "peer taken: an internet gateway at 10.99.0.2",
        "the local address [private IPv4] in [home]/x",
        "== Leak rules, as the service told of them last ==",
        "(its addresses [private IPv4]); outside it only the peer (udp 10.99.0.2 port 7000)",
        "== Network adapters ==", "== Routes ==", "== Name servers =="}) {
    const std::size_t found = report.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << part << "\n" << report;
    at = found;
  }
  for (const char* hidden : {"10.99.0.1", "10.77.0.2", "/home/ana", " ana\n", " ana "}) {
    EXPECT_EQ(report.find(hidden), std::string::npos) << hidden;
  }

  facts.states.clear();
  EXPECT_FALSE(saveProblemReport(path, facts).ok()) << "a file that is there stays";
  EXPECT_EQ(readFile("report.txt"), report);
}

// Only the last run's peer is told: an older run's address may be this computer's own now, and
// text that merely holds the words is no peer.
TEST_F(ProblemReportTest, OnlyThePeerOfTheLastRunIsTold) {
  const struct {
    const char* lastRun;
    const char* told;
    const char* hidden;
  } cases[] = {
      {"2026-12-18T10:05:00Z state discovering\n", nullptr, "10.99.0.2"},
      {"2026-12-18T10:05:00Z state discovering\n"
       "2026-12-18T10:05:01Z peer taken: a phone on the local network at 192.168.1.7\n"
       "2026-12-18T10:05:02Z state stoped\n",
       "192.168.1.7", "10.99.0.2"},
      {"2026-12-18T10:05:00Z a name that says peer taken: at 192.168.1.9\n", nullptr,
       "192.168.1.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastRun);
    writeFile("service.log",
              std::string("2026-12-18T10:01:00Z peer taken: an internet gateway at 10.99.0.2\n"
                          "2026-12-18T10:02:00Z state stoped\n") +
                  c.lastRun);
    ReportFacts facts;
    facts.serviceLog = (folder_ / "service.log").string();
    const std::string report = problemReport(facts);
    if (c.told != nullptr) {
      EXPECT_NE(report.find(c.told), std::string::npos) << report;
    }
    EXPECT_EQ(report.find(c.hidden), std::string::npos) << report;
  }
}

TEST_F(ProblemReportTest, WithoutALogTheReportSaysWhereItLooked) {
  ReportFacts facts;
  facts.serviceLog = (folder_ / "none.log").string();
  const std::string report = problemReport(facts);
  EXPECT_NE(report.find("(none since the window opened)"), std::string::npos);
  EXPECT_NE(report.find("(no log at "), std::string::npos);
  EXPECT_NE(report.find("(none set in the lines above)"), std::string::npos);
}

}  // namespace
}  // namespace vortane::report
