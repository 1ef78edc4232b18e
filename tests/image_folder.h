// A temporary folder for the image file tests: `path` is its autko.bmp,
// made by each test as it needs; the folder goes when the test ends.
#ifndef TESTS_IMAGE_FOLDER_H
#define TESTS_IMAGE_FOLDER_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class ImageFolder : public testing::Test {
protected:
   void SetUp() override
   {
      char tmpl[] = "/tmp/car-image-XXXXXX";
      ASSERT_TRUE(mkdtemp(tmpl));
      dir = tmpl;
      path = dir + "/autko.bmp";
   }

   void TearDown() override
   {
      std::remove(path.c_str());
      rmdir(path.c_str());
      rmdir(dir.c_str());
   }

   std::string dir, path;
};

#endif
