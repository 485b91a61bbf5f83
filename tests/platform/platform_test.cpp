#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testutil.h"

TEST(Platform, StatTellsFilesFromDirectories) {
  testutil::TempDir d;
  testutil::WriteFile(d.file("a"), "12345");
  plat::FileStatus st;
  ASSERT_TRUE(plat::Stat(d.file("a").c_str(), st));
  EXPECT_FALSE(st.isDir);
  EXPECT_EQ(st.size, 5);
  ASSERT_TRUE(plat::Stat(d.path().c_str(), st));
  EXPECT_TRUE(st.isDir);
  EXPECT_FALSE(plat::Stat(d.file("missing").c_str(), st));
}

TEST(Platform, ExclusiveCreateNeverOverwrites) {
  testutil::TempDir d;
  testutil::WriteFile(d.file("x"), "keep");
  EXPECT_EQ(plat::CreateExclusive(d.file("x").c_str(), "wb"), nullptr);
  EXPECT_EQ(testutil::ReadFile(d.file("x")), "keep");
  FILE* f = plat::CreateExclusive(d.file("y").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

TEST(Platform, ExecutablePathIsAbsolute) {
  std::string p = plat::ExecutablePath();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], '/');
}
