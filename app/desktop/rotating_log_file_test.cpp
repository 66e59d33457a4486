#include "desktop/rotating_log_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <string>

namespace tesmir::desktop {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RotatingLogFileTest : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  fs::path file_ = fs::path(dir_.path().toStdString()) / "logs" / "test.log";
};

TEST_F(RotatingLogFileTest, KeepsAFewFilesNoneLargerThanTheLimitNewestLinesLast) {
  RotatingLogFile log(file_, /*maxBytes=*/100, /*keptFiles=*/3);
  for (int i = 0; i < 40; ++i) log.writeLine("line " + std::to_string(i) + " 0123456789");

  int files = 0;
  for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
    ++files;
    EXPECT_LE(fs::file_size(entry.path()), 100u) << entry.path();
  }
  EXPECT_EQ(files, 3);
  EXPECT_FALSE(fs::exists(file_.string() + ".3"));
  const std::string current = readAll(file_);
  EXPECT_NE(current.find("line 39 0123456789\n"), std::string::npos);
  // Each file holds 5 lines of 19 or 20 bytes: the last 15 lines survive, in order.
  const std::string older = readAll(file_.string() + ".2") + readAll(file_.string() + ".1");
  EXPECT_EQ(older.find("line 24 "), std::string::npos);
  EXPECT_LT(older.find("line 25 "), older.find("line 34 "));
}

TEST_F(RotatingLogFileTest, AppendsToTheFileOfAnEarlierRunAndCountsItsSize) {
  {
    RotatingLogFile first(file_, 50, 2);
    first.writeLine(std::string(30, 'a'));
  }
  RotatingLogFile second(file_, 50, 2);
  second.writeLine(std::string(30, 'b'));  // 31 + 31 > 50: the earlier run's file moves to .1
  EXPECT_EQ(readAll(file_.string() + ".1"), std::string(30, 'a') + "\n");
  EXPECT_EQ(readAll(file_), std::string(30, 'b') + "\n");
}

TEST_F(RotatingLogFileTest, CutsALineLongerThanTheLimit) {
  RotatingLogFile log(file_, 10, 2);
  log.writeLine(std::string(25, 'x'));
  EXPECT_EQ(readAll(file_), std::string(9, 'x') + "\n");
}

}  // namespace
}  // namespace tesmir::desktop
