// The installed program: `cmake --install` into a temporary prefix, then the
// launcher run from an unrelated folder on a private X server shows the view
// and the car read from the installed data folder; the manual page, the
// copyright file and the changelog in the forms Debian wants. And the Debian
// package: the same files, owned by root with the right modes, a Depends on
// the library's runtime package, and no error or warning from lintian (when
// it is installed).
#include "car_window.h"

#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int COMMAND_TIMEOUT_MS = 120000;
constexpr int ICON_SIZE = 64;
constexpr unsigned EXECUTE_BITS = S_IXUSR | S_IXGRP | S_IXOTH;

struct installed_file {
   const char* path;   // under the prefix
   bool executable;
};

const installed_file INSTALLED[] = {
    {"games/car", true},
    {"lib/car/car", true},
    {"share/applications/car.desktop", false},
    {"share/car/m/autko.bmp", false},
    {"share/doc/car/changelog.gz", false},
    {"share/doc/car/copyright", false},
    {"share/icons/hicolor/64x64/apps/car.png", false},
    {"share/man/man6/car.6.gz", false},
};

// A gzip header (RFC 1952): flags, modification time, extra flags.
constexpr size_t GZIP_HEADER_SIZE = 10;
constexpr size_t GZIP_FLAGS_AT = 3;
constexpr size_t GZIP_MTIME_AT = 4;
constexpr size_t GZIP_MTIME_SIZE = 4;
constexpr size_t GZIP_XFL_AT = 8;
constexpr unsigned char GZIP_FLAG_NAME = 0x08;
constexpr unsigned char GZIP_XFL_BEST = 2;   // written by gzip -9

constexpr const char* DEP5_FORMAT =
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n";

// The first line of a text.
std::string first_line(const std::string& text)
{
   return text.substr(0, text.find('\n'));
}

// A licence text as a DEP-5 field holds it: each line indented by one
// space, an empty line written as " .".
std::string as_dep5_text(const std::string& text)
{
   std::string out;
   std::istringstream lines(text);
   for (std::string line; std::getline(lines, line);)
      out += line.empty() ? " .\n" : " " + line + "\n";
   return out;
}

// The lintian lines of one kind ("E" or "W") for the package.
std::vector<std::string> lintian_tags(const std::string& output, const std::string& kind)
{
   std::vector<std::string> tags;
   std::istringstream lines(output);
   for (std::string line; std::getline(lines, line);)
      if (line.rfind(kind + ": ", 0) == 0)
         tags.push_back(line);
   return tags;
}

// The entry for a file under the prefix, or nullptr for a folder.
const installed_file* installed(const std::string& path)
{
   for (const installed_file& f : INSTALLED)
      if (path == f.path)
         return &f;
   return nullptr;
}

// The files and every folder that holds them, sorted.
std::vector<std::string> installed_tree()
{
   std::set<std::string> tree;
   for (const installed_file& f : INSTALLED)
      for (std::filesystem::path p = f.path; !p.empty(); p = p.parent_path())
         tree.insert(p.generic_string());
   return {tree.begin(), tree.end()};
}

class Installed : public CarWindow {
protected:
   void SetUp() override
   {
      ASSERT_NO_FATAL_FAILURE(CarWindow::SetUp());
      scratch = make_temp_dir();
      ASSERT_FALSE(scratch.empty());
      prefix = scratch + "/a prefix";   // a space: the launcher must quote
   }

   void TearDown() override
   {
      remove_tree(scratch);
      CarWindow::TearDown();
   }

   // Runs a command to its end; its exit status, or -1.
   int run(const std::vector<std::string>& argv, std::string& out)
   {
      pid_t pid = start_program(argv, scratch, nullptr, logdir);
      int status = 0;
      if (!wait_for_exit(pid, COMMAND_TIMEOUT_MS, status)) {
         kill_program(pid);
         return -1;
      }
      out = read_file(logdir + "/stdout") + read_file(logdir + "/stderr");
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
   }

   // Checks a file compressed as Debian wants (gzip -9n: no name, no time)
   // and gives back its text.
   void expect_debian_gzip(const std::string& path, std::string& text)
   {
      const std::string packed = read_file(path);
      ASSERT_GE(packed.size(), GZIP_HEADER_SIZE) << path;
      EXPECT_EQ(packed[GZIP_FLAGS_AT] & GZIP_FLAG_NAME, 0) << path << ": holds a file name";
      EXPECT_EQ(packed.substr(GZIP_MTIME_AT, GZIP_MTIME_SIZE), std::string(GZIP_MTIME_SIZE, '\0'))
          << path << ": holds a time";
      EXPECT_EQ(packed[GZIP_XFL_AT], GZIP_XFL_BEST) << path << ": not compressed at the highest level";
      ASSERT_EQ(run({"gzip", "-dc", path}, text), 0) << text;
   }

   // Builds the Debian package from the build folder into the prefix folder.
   void build_package(std::string& deb)
   {
      std::string out;
      ASSERT_EQ(run({CPACK_COMMAND, "-G", "DEB", "--config", CAR_BUILD_DIR "/CPackConfig.cmake", "-B", prefix}, out),
                0)
          << out;
      std::vector<std::string> debs;
      for (const auto& e : std::filesystem::directory_iterator(prefix))
         if (e.path().extension() == ".deb")
            debs.push_back(e.path().string());
      ASSERT_EQ(debs.size(), 1u) << out;
      deb = debs[0];
   }

   std::string scratch, prefix;
};

TEST_F(Installed, LauncherRunsTheProgramInItsDataFolderFromAnyFolder)
{
   std::string out;
   ASSERT_EQ(run({CMAKE_COMMAND, "--install", CAR_BUILD_DIR, "--prefix", prefix}, out), 0) << out;
   ASSERT_EQ(list_tree(prefix), installed_tree());
   for (const installed_file& f : INSTALLED) {
      struct stat st;
      ASSERT_EQ(stat((prefix + "/" + f.path).c_str(), &st), 0);
      EXPECT_EQ((st.st_mode & EXECUTE_BITS) == EXECUTE_BITS, f.executable) << f.path;
   }
   const std::string image = prefix + "/share/car/m/autko.bmp";
   EXPECT_EQ(read_file(image), read_file(CAR_IMAGE));

   png_image icon{};
   icon.version = PNG_IMAGE_VERSION;
   ASSERT_TRUE(png_image_begin_read_from_file(&icon, (prefix + "/share/icons/hicolor/64x64/apps/car.png").c_str()))
       << icon.message;
   ASSERT_EQ(icon.width, static_cast<png_uint_32>(ICON_SIZE));
   ASSERT_EQ(icon.height, static_cast<png_uint_32>(ICON_SIZE));
   icon.format = PNG_FORMAT_RGBA;
   std::vector<png_byte> rgba(PNG_IMAGE_SIZE(icon));
   ASSERT_TRUE(png_image_finish_read(&icon, nullptr, rgba.data(), 0, nullptr)) << icon.message;
   // A car standing upright in the middle, nothing in the corners.
   const auto alpha = [&](int x, int y) { return rgba[(static_cast<size_t>(y) * ICON_SIZE + x) * 4 + 3]; };
   EXPECT_EQ(alpha(0, 0), 0);
   EXPECT_EQ(alpha(ICON_SIZE - 1, ICON_SIZE - 1), 0);
   EXPECT_EQ(alpha(ICON_SIZE / 2, ICON_SIZE / 2), 255);
   EXPECT_EQ(alpha(ICON_SIZE / 2, ICON_SIZE / 8), 255);   // the bonnet, up

   // The test car in the installed data folder; the working folder has an
   // empty m/, so the car can only come from there.
   ASSERT_TRUE(write_test_car(image));
   ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
   program = start_program({prefix + "/games/car"}, workdir, display_name(server).c_str(), logdir);
   ASSERT_GT(program, 0);
   ASSERT_NO_FATAL_FAILURE(wait_for_view()) << read_file(logdir + "/stderr");
   const seen_car car = wait_for_car_in_view();
   EXPECT_EQ(car.pixels, TEST_CAR_W * TEST_CAR_H);
   EXPECT_EQ(car.other_pixels, 0);

   int status = 0;
   ASSERT_TRUE(press_esc_until_exit(status)) << "still running after Esc";
   ASSERT_NO_FATAL_FAILURE(expect_clean_end(status));
   EXPECT_EQ(list_tree(workdir), std::vector<std::string>{"m"});
}

TEST_F(Installed, DocumentsAreInTheFormsDebianWants)
{
   std::string out;
   ASSERT_EQ(run({CMAKE_COMMAND, "--install", CAR_BUILD_DIR, "--prefix", prefix}, out), 0) << out;

   // The copyright file: machine-readable, with the licence of LICENSE.
   const std::string copyright = read_file(prefix + "/share/doc/car/copyright");
   EXPECT_EQ(copyright.rfind(DEP5_FORMAT, 0), 0u) << copyright;
   EXPECT_NE(copyright.find("\nLicense: Expat\n"), std::string::npos) << copyright;
   const std::string license = read_file(CAR_LICENSE);
   const size_t grant = license.find("Permission is hereby granted");
   ASSERT_NE(grant, std::string::npos);
   EXPECT_NE(copyright.find(as_dep5_text(license.substr(grant))), std::string::npos)
       << "the licence text differs from LICENSE";
   EXPECT_NE(license.find("Copyright (c) 2026 the car developers"), std::string::npos);
   EXPECT_NE(copyright.find("\nCopyright: 2026 the car developers\n"), std::string::npos);

   // The changelog's latest entry is this version.
   std::string changelog;
   ASSERT_NO_FATAL_FAILURE(expect_debian_gzip(prefix + "/share/doc/car/changelog.gz", changelog));
   EXPECT_EQ(first_line(changelog), "car (" CAR_VERSION ") unstable; urgency=medium");

   // The manual page: section 6, this version.
   std::string man_page;
   ASSERT_NO_FATAL_FAILURE(expect_debian_gzip(prefix + "/share/man/man6/car.6.gz", man_page));
   const std::string title = man_page.substr(man_page.find(".TH "));
   EXPECT_EQ(first_line(title).rfind(".TH CAR 6 ", 0), 0u) << first_line(title);
   EXPECT_NE(first_line(title).find("\"car " CAR_VERSION "\""), std::string::npos) << first_line(title);
   for (const char* section : {".SH SYNOPSIS", ".SH KEYS", ".SH FILES", ".SH EXIT STATUS", ".SH DIAGNOSTICS"})
      EXPECT_NE(man_page.find(section), std::string::npos) << section;
}

struct deb_entry {
   std::string mode, owner, path;
};

std::vector<deb_entry> parse_listing(const std::string& listing)
{
   // "-rwxr-xr-x root/root  14648 2024-01-01 12:00 ./usr/games/car"
   std::vector<deb_entry> entries;
   std::istringstream lines(listing);
   for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      deb_entry e;
      std::string size, date, time;
      if (fields >> e.mode >> e.owner >> size >> date >> time >> e.path)
         entries.push_back(e);
   }
   return entries;
}

// The package names in a Depends field, versions left out.
std::vector<std::string> depends_names(const std::string& depends)
{
   std::vector<std::string> names;
   std::istringstream items(depends);
   for (std::string item; std::getline(items, item, ',');) {
      std::istringstream words(item);
      std::string name;
      if (words >> name)
         names.push_back(name);
   }
   return names;
}

TEST_F(Installed, PackageHoldsTheSameFilesAndDependsOnTheRuntimeLibrary)
{
   std::string out;
   std::vector<std::string> debs(1);
   ASSERT_NO_FATAL_FAILURE(build_package(debs[0]));
   EXPECT_EQ(std::filesystem::path(debs[0]).filename().string().rfind("car_" CAR_VERSION "_", 0), 0u) << debs[0];

   ASSERT_EQ(run({"dpkg-deb", "-c", debs[0]}, out), 0) << out;
   // Folders end in "/", as dpkg-deb lists them.
   std::vector<std::string> want = {"./usr/"};
   for (const std::string& p : installed_tree())
      want.push_back("./usr/" + p + (installed(p) ? "" : "/"));
   std::vector<std::string> paths;
   for (const deb_entry& e : parse_listing(out)) {
      paths.push_back(e.path);
      EXPECT_EQ(e.owner, "root/root") << e.path;
      const installed_file* f = installed(e.path.substr(std::string("./usr/").size()));
      EXPECT_EQ(e.mode, !f ? "drwxr-xr-x" : f->executable ? "-rwxr-xr-x" : "-rw-r--r--") << e.path;
   }
   std::sort(paths.begin(), paths.end());
   std::sort(want.begin(), want.end());
   EXPECT_EQ(paths, want);

   ASSERT_EQ(run({"dpkg-deb", "--field", debs[0], "Package"}, out), 0) << out;
   EXPECT_EQ(out, "car\n");
   ASSERT_EQ(run({"dpkg-deb", "--field", debs[0], "Section"}, out), 0) << out;
   EXPECT_EQ(out, "games\n");
   // A name and an address that is not a placeholder for this machine.
   ASSERT_EQ(run({"dpkg-deb", "--field", debs[0], "Maintainer"}, out), 0) << out;
   EXPECT_EQ(out.rfind("car developers <", 0), 0u) << out;
   EXPECT_EQ(out.find("@localhost"), std::string::npos) << out;
   ASSERT_EQ(run({"dpkg-deb", "--field", debs[0], "Depends"}, out), 0) << out;
   const std::vector<std::string> names = depends_names(out);
   EXPECT_NE(std::find(names.begin(), names.end(), "liballegro4.4"), names.end()) << out;
   for (const std::string& n : names)
      EXPECT_FALSE(n.size() > 4 && n.compare(n.size() - 4, 4, "-dev") == 0) << out;
}

TEST_F(Installed, LintianFindsNoErrorOrWarningInThePackage)
{
   std::string out;
   if (run({"sh", "-c", "command -v lintian"}, out) != 0)
      GTEST_SKIP() << "lintian is not installed";
   std::string deb;
   ASSERT_NO_FATAL_FAILURE(build_package(deb));
   ASSERT_EQ(run({CMAKE_COMMAND, "-E", "env", "LC_ALL=C.UTF-8", "lintian", "--display-info", deb}, out), 0) << out;
   EXPECT_EQ(lintian_tags(out, "E"), std::vector<std::string>{}) << out;
   EXPECT_EQ(lintian_tags(out, "W"), std::vector<std::string>{}) << out;
}

}  // namespace
