// The installed program: `cmake --install` into a temporary prefix, then the
// launcher, run from an unrelated folder or through a symbolic link on a
// private X server, starts the program in the installed data folder and
// shows the view and the car read from there, and a SIGTERM sent to it ends
// the program by that signal; the icons at each size, the desktop entry
// naming the installed launcher and icon, the AppStream metainfo (when the
// build has the project's web address, which it needs), and the manual
// page, the copyright file and the two changelogs (NEWS.md, the Debian
// changelog) in the forms Debian wants. And the Debian package: the same files, owned by root with the
// right modes, its desktop entry starting /usr/games/car, a Depends on the
// package that holds the Allegro library, and no error or warning from
// lintian --pedantic.
#include "car_window.h"

#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int COMMAND_TIMEOUT_MS = 120000;
constexpr unsigned EXECUTE_BITS = S_IXUSR | S_IXGRP | S_IXOTH;

// The folders under the prefix (Debian's for a game, the build's defaults).
constexpr const char* LAUNCHER = "games/car";
constexpr const char* PROGRAM = "lib/games/car/car";
constexpr const char* DATA_DIR = "share/games/car";
constexpr const char* DESKTOP_ENTRY = "share/applications/car.desktop";
// Installed only when the build has the project's web address (empty else).
constexpr const char* METAINFO = CAR_METAINFO;
constexpr const char* PACKAGE_PREFIX = "/usr/";

struct installed_file {
   const char* path;   // under the prefix
   bool executable;
};

const installed_file ALWAYS_INSTALLED[] = {
    {LAUNCHER, true},
    {PROGRAM, true},
    {DESKTOP_ENTRY, false},
    {"share/doc/car/changelog.Debian.gz", false},
    {"share/doc/car/changelog.gz", false},
    {"share/doc/car/copyright", false},
    {"share/games/car/m/autko.bmp", false},
    {"share/icons/hicolor/128x128/apps/car.png", false},
    {"share/icons/hicolor/256x256/apps/car.png", false},
    {"share/icons/hicolor/48x48/apps/car.png", false},
    {"share/icons/hicolor/64x64/apps/car.png", false},
    {"share/man/man6/car.6.gz", false},
};

// What the build installs.
std::vector<installed_file> installed_files()
{
   std::vector<installed_file> files(std::begin(ALWAYS_INSTALLED), std::end(ALWAYS_INSTALLED));
   if (*METAINFO)
      files.push_back({METAINFO, false});
   return files;
}

const std::vector<installed_file> INSTALLED = installed_files();

constexpr int ICON_SIZES[] = {48, 64, 128, 256};

// A PNG file's IHDR: bit depth and colour type at fixed places.
constexpr size_t PNG_BIT_DEPTH_AT = 24;
constexpr size_t PNG_COLOUR_TYPE_AT = 25;
constexpr int PNG_COLOUR_TYPE_RGBA = 6;
constexpr int PNG_BITS = 8;
constexpr int RGBA_BYTES = 4;
constexpr int OPAQUE_ALPHA = 255;
// The car's colours where the icon is sure to be covered wholly by one part.
constexpr std::uint32_t ROOF_RGB = 0xE2B21A;   // in the middle
constexpr std::uint32_t BODY_RGB = 0xF0C420;   // the bonnet, up

// The library the program links, whose package the Depends must name; the
// name of that package changed with the release (liballegro4.4t64 on 13).
constexpr const char* ALLEGRO_SONAME = "liballeg.so.4.4";
// And XF86VidMode's, which the mode watcher links.
constexpr const char* VIDMODE_SONAME = "libXxf86vm.so.1";

// The machine an ELF program is for (e_machine, little-endian on each of
// these) and Debian's name for that architecture: a cross-built package
// must not carry the build machine's.
constexpr size_t ELF_MACHINE_AT = 18;
struct elf_architecture {
   unsigned machine;
   const char* debian;
};
constexpr elf_architecture ELF_ARCHITECTURES[] = {{62, "amd64"}, {183, "arm64"}, {40, "armhf"}, {3, "i386"}};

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

// The value of `key` in a desktop entry's [Desktop Entry] group, with the
// file's escapes (\s, \n, \t, \r and a doubled backslash) undone; empty if
// it has none.
std::string desktop_value(const std::string& entry, const std::string& key)
{
   std::istringstream lines(entry);
   bool in_group = false;
   for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line[0] == '[')
         in_group = line == "[Desktop Entry]";
      if (!in_group || line.rfind(key + "=", 0) != 0)
         continue;
      std::string value;
      for (size_t i = key.size() + 1; i < line.size(); ++i) {
         if (line[i] != '\\' || i + 1 == line.size()) {
            value += line[i];
            continue;
         }
         const char c = line[++i];
         value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
      }
      return value;
   }
   return "";
}

// The first argument of an Exec value, its quoting undone as desktops read
// it: in a quoted argument a backslash before
// ", `, $ or a backslash stands for that character; %% stands for %, and
// any other % starts a field code, which a menu start with no files drops.
std::string exec_program(const std::string& exec)
{
   std::string arg;
   if (!exec.empty() && exec[0] == '"') {
      for (size_t i = 1; i < exec.size() && exec[i] != '"'; ++i)
         arg += exec[i] == '\\' && i + 1 < exec.size() ? exec[++i] : exec[i];
   } else {
      arg = exec.substr(0, exec.find(' '));
   }
   std::string out;
   for (size_t k = 0; k < arg.size(); ++k) {
      if (arg[k] != '%') {
         out += arg[k];
      } else if (++k < arg.size() && arg[k] == '%') {
         out += '%';
      }
   }
   return out;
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

   void install()
   {
      std::string out;
      ASSERT_EQ(run({CMAKE_COMMAND, "--install", CAR_BUILD_DIR, "--prefix", prefix}, out), 0) << out;
   }

   // Puts the test car in the installed data folder, starts `launcher` in
   // the working folder, whose m/ is empty, and waits for the view: the car
   // can only come from the data folder.
   void start_launcher(const std::string& launcher)
   {
      ASSERT_TRUE(write_test_car(prefix + "/" + DATA_DIR + "/m/autko.bmp"));
      ASSERT_NO_FATAL_FAILURE(start_server(DEEP_SCREEN));
      program = start_program({launcher}, workdir, display_name(server).c_str(), logdir);
      ASSERT_GT(program, 0);
      ASSERT_NO_FATAL_FAILURE(wait_for_view()) << read_file(logdir + "/stderr");
   }

   // The launcher's process is now the installed program (it ran exec),
   // in the installed data folder.
   void expect_program_in_data_folder()
   {
      const std::string proc = "/proc/" + std::to_string(program);
      std::error_code error;
      EXPECT_EQ(std::filesystem::read_symlink(proc + "/exe", error),
                std::filesystem::canonical(prefix + "/" + PROGRAM))
          << "the launcher's process is not the program: " << error.message();
      EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd", error),
                std::filesystem::canonical(prefix + "/" + DATA_DIR))
          << error.message();
   }

   // Sees the test car whole, ends the program with Esc and expects a clean
   // end that left the working folder as it was.
   void expect_test_car_until_esc()
   {
      ASSERT_NO_FATAL_FAILURE(expect_whole_car_until_esc());
      EXPECT_EQ(list_tree(workdir), std::vector<std::string>{"m"});
   }

   std::string scratch, prefix;
};

TEST_F(Installed, LauncherRunsTheProgramInItsDataFolderFromAnyFolder)
{
   ASSERT_NO_FATAL_FAILURE(install());
   ASSERT_EQ(list_tree(prefix), installed_tree());
   for (const installed_file& f : INSTALLED) {
      struct stat st;
      ASSERT_EQ(stat((prefix + "/" + f.path).c_str(), &st), 0);
      EXPECT_EQ((st.st_mode & EXECUTE_BITS) == EXECUTE_BITS, f.executable) << f.path;
   }
   EXPECT_EQ(read_file(prefix + "/" + DATA_DIR + "/m/autko.bmp"), read_file(CAR_IMAGE));

   ASSERT_NO_FATAL_FAILURE(start_launcher(prefix + "/" + LAUNCHER));
   expect_program_in_data_folder();
   expect_test_car_until_esc();
}

// As a link in /usr/bin or a user's ~/bin would: the launcher finds the
// folders from where it is, not from where the link is.
TEST_F(Installed, LauncherReachedThroughASymlinkFromAnotherFolderRunsTheProgramInItsDataFolder)
{
   ASSERT_NO_FATAL_FAILURE(install());
   const std::string link_dir = scratch + "/another folder";
   ASSERT_TRUE(std::filesystem::create_directory(link_dir));
   std::filesystem::create_symlink(prefix + "/" + LAUNCHER, link_dir + "/car");

   ASSERT_NO_FATAL_FAILURE(start_launcher(link_dir + "/car"));
   expect_program_in_data_folder();
   expect_test_car_until_esc();
}

// A desktop ending the session sends SIGTERM to the process it started,
// the launcher: that process is the program, which ends by that signal.
TEST_F(Installed, SigtermToTheLaunchersProcessEndsTheProgramByThatSignal)
{
   ASSERT_NO_FATAL_FAILURE(install());
   ASSERT_NO_FATAL_FAILURE(start_launcher(prefix + "/" + LAUNCHER));
   expect_program_in_data_folder();

   ASSERT_EQ(kill(program, SIGTERM), 0);
   int status = 0;
   ASSERT_TRUE(wait_for_exit(program, wait_bound_ms, status)) << "still running after SIGTERM";
   program = -1;
   EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describe_status(status);
   EXPECT_EQ(read_file(logdir + "/stderr"), "");
}

// Each size read back by libpng: 8-bit RGBA, the car upright in the middle
// in its own colours, nothing in the corners or beside it.
TEST_F(Installed, IconsShowTheCarUprightAtEachSize)
{
   ASSERT_NO_FATAL_FAILURE(install());
   for (const int size : ICON_SIZES) {
      SCOPED_TRACE(std::to_string(size) + " x " + std::to_string(size));
      const std::string path =
          prefix + "/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/car.png";
      const std::string bytes = read_file(path);
      ASSERT_GT(bytes.size(), PNG_COLOUR_TYPE_AT);
      EXPECT_EQ(bytes[PNG_BIT_DEPTH_AT], PNG_BITS);
      EXPECT_EQ(bytes[PNG_COLOUR_TYPE_AT], PNG_COLOUR_TYPE_RGBA);

      png_image icon{};
      icon.version = PNG_IMAGE_VERSION;
      ASSERT_TRUE(png_image_begin_read_from_file(&icon, path.c_str())) << icon.message;
      ASSERT_EQ(icon.width, static_cast<png_uint_32>(size));
      ASSERT_EQ(icon.height, static_cast<png_uint_32>(size));
      icon.format = PNG_FORMAT_RGBA;
      std::vector<png_byte> rgba(PNG_IMAGE_SIZE(icon));
      ASSERT_TRUE(png_image_finish_read(&icon, nullptr, rgba.data(), 0, nullptr)) << icon.message;
      const auto at = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * size + x) * RGBA_BYTES]; };
      const auto rgb = [&](int x, int y) {
         const png_byte* p = at(x, y);
         return static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
      };
      for (const auto& [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}, {0, size / 2}})
         EXPECT_EQ(at(x, y)[3], 0) << "at " << x << ", " << y;
      EXPECT_EQ(at(size / 2, size / 2)[3], OPAQUE_ALPHA);
      EXPECT_EQ(rgb(size / 2, size / 2), ROOF_RGB);
      EXPECT_EQ(at(size / 2, size / 8)[3], OPAQUE_ALPHA);
      EXPECT_EQ(rgb(size / 2, size / 8), BODY_RGB);
   }
}

// The menu starts what Exec names, so its first word must be the installed
// launcher itself (not a name looked up on PATH); the icon it names is
// installed at every size, and docks match the window by StartupWMClass.
TEST_F(Installed, DesktopEntryStartsTheInstalledLauncherWithTheInstalledIcon)
{
   ASSERT_NO_FATAL_FAILURE(install());
   const std::string path = prefix + "/" + DESKTOP_ENTRY;
   std::string out;
   EXPECT_EQ(run({"desktop-file-validate", path}, out), 0) << out;

   const std::string entry = read_file(path);
   const std::string started = exec_program(desktop_value(entry, "Exec"));
   EXPECT_EQ(started, prefix + "/" + LAUNCHER) << entry;
   struct stat st;
   ASSERT_EQ(stat(started.c_str(), &st), 0) << started;
   EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & EXECUTE_BITS) == EXECUTE_BITS) << started;

   const std::string icon = desktop_value(entry, "Icon");
   ASSERT_FALSE(icon.empty()) << entry;
   for (const int size : ICON_SIZES) {
      const std::string n = std::to_string(size);
      EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/share/icons/hicolor/" + n + "x" + n + "/apps/" + icon + ".png"))
          << "no " << n << " x " << n << " icon named " << icon;
   }
   EXPECT_EQ(desktop_value(entry, "StartupWMClass"), "car") << entry;
   // A game of its own window: no terminal beside it.
   EXPECT_EQ(desktop_value(entry, "Terminal"), "false") << entry;
}

// Exec for launcher paths holding what it must escape: %, which is doubled
// anywhere, and \ and the other characters a quoted argument escapes.
// CMake installs nowhere under a path holding \ (it takes it for a folder
// separator), so the install's own script that writes the entry is run here
// on each path.
TEST_F(Installed, DesktopEntryExecGivesBackAnyLauncherPath)
{
   const std::string launchers[] = {
       "/opt/100%full/games/car",
       "/opt/back\\slash/games/car",
       "/opt/50% off \\new \"quoted\" $HOME `date`/games/car",
   };
   for (size_t i = 0; i < std::size(launchers); ++i) {
      SCOPED_TRACE(launchers[i]);
      const std::string apps = scratch + "/applications " + std::to_string(i);
      std::string out;
      ASSERT_EQ(run({CMAKE_COMMAND, "-DCAR_DESKTOP_TEMPLATE=" CAR_INSTALL_SOURCE_DIR "/car.desktop.in",
                     "-DCAR_DESKTOP_WORK_DIR=" + scratch + "/work", "-DCAR_LAUNCHER_PATH=" + launchers[i],
                     "-DCAR_DESKTOP_DIR=" + apps, "-P", CAR_INSTALL_SOURCE_DIR "/desktop_entry.cmake"},
                    out),
                0)
          << out;
      const std::string path = apps + "/car.desktop";
      EXPECT_EQ(run({"desktop-file-validate", path}, out), 0) << out;
      const std::string entry = read_file(path);
      EXPECT_EQ(exec_program(desktop_value(entry, "Exec")), launchers[i]) << entry;
   }
}

// What software centres read: valid for appstreamcli, named by its ID, this
// version, the project's address, and launching the installed desktop entry.
TEST_F(Installed, MetainfoIsValidAndNamesThisVersionAndTheDesktopEntry)
{
   if (!*METAINFO)
      GTEST_SKIP() << "no AppStream metainfo: it needs the project's web address, and the build has none "
                      "(CAR_HOMEPAGE)";
   ASSERT_NO_FATAL_FAILURE(install());
   const std::string path = prefix + "/" + METAINFO;
   std::string out;
   EXPECT_EQ(run({"appstreamcli", "validate", "--no-net", path}, out), 0) << out;

   const std::string xml = read_file(path);
   const std::string name = std::filesystem::path(path).filename().string();
   EXPECT_NE(xml.find("<id>" + name.substr(0, name.size() - std::string(".metainfo.xml").size()) + "</id>"),
             std::string::npos)
       << xml;
   EXPECT_NE(xml.find("<release version=\"" CAR_VERSION "\""), std::string::npos) << xml;
   EXPECT_NE(xml.find("<url type=\"homepage\">"), std::string::npos) << xml;
   const std::string desktop_id = std::filesystem::path(DESKTOP_ENTRY).filename().string();
   EXPECT_NE(xml.find("<launchable type=\"desktop-id\">" + desktop_id + "</launchable>"), std::string::npos) << xml;
}

TEST_F(Installed, DocumentsAreInTheFormsDebianWants)
{
   std::string out;
   ASSERT_NO_FATAL_FAILURE(install());

   // The copyright file: machine-readable, with the licence of LICENSE.
   const std::string copyright = read_file(prefix + "/share/doc/car/copyright");
   EXPECT_EQ(copyright.rfind(DEP5_FORMAT, 0), 0u) << copyright;
   EXPECT_NE(copyright.find("\nLicense: Expat\n"), std::string::npos) << copyright;
   const std::string license = read_file(CAR_LICENSE);
   const size_t grant = license.find("Permission is hereby granted");
   ASSERT_NE(grant, std::string::npos);
   EXPECT_NE(copyright.find(as_dep5_text(license.substr(grant))), std::string::npos)
       << "the licence text differs from LICENSE";
   EXPECT_NE(license.find("Copyright (c) 2026 the car authors"), std::string::npos);
   EXPECT_NE(copyright.find("\nCopyright: 2026 the car authors\n"), std::string::npos);

   // The upstream changelog is NEWS.md, whose latest entry is this
   // version; the Debian changelog's latest entry is the package's
   // version, this one with a Debian revision (policy 12.7).
   std::string changelog;
   ASSERT_NO_FATAL_FAILURE(expect_debian_gzip(prefix + "/share/doc/car/changelog.gz", changelog));
   EXPECT_EQ(changelog, read_file(CAR_NEWS));
   EXPECT_NE(changelog.find("\n## car " CAR_VERSION " ("), std::string::npos) << first_line(changelog);
   std::string debian_changelog;
   ASSERT_NO_FATAL_FAILURE(expect_debian_gzip(prefix + "/share/doc/car/changelog.Debian.gz", debian_changelog));
   EXPECT_EQ(first_line(debian_changelog), "car (" CAR_DEBIAN_VERSION ") unstable; urgency=medium");
   EXPECT_EQ(std::string(CAR_DEBIAN_VERSION).rfind(CAR_VERSION "-", 0), 0u) << CAR_DEBIAN_VERSION;

   // The manual page: section 6, this version.
   std::string man_page;
   ASSERT_NO_FATAL_FAILURE(expect_debian_gzip(prefix + "/share/man/man6/car.6.gz", man_page));
   const std::string title = man_page.substr(man_page.find(".TH "));
   EXPECT_EQ(first_line(title).rfind(".TH CAR 6 ", 0), 0u) << first_line(title);
   EXPECT_NE(first_line(title).find("\"car " CAR_VERSION "\""), std::string::npos) << first_line(title);
   for (const char* section : {".SH SYNOPSIS", ".SH KEYS", ".SH FILES", ".SH EXIT STATUS", ".SH DIAGNOSTICS"})
      EXPECT_NE(man_page.find(section), std::string::npos) << section;
   // It formats without a warning from man or groff (output thrown away,
   // warnings kept).
   ASSERT_EQ(run({"sh", "-c", "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l \"$0\" 2>&1 >/dev/null",
                  prefix + "/share/man/man6/car.6.gz"},
                 out),
             0)
       << out;
   EXPECT_EQ(out, "");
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
   EXPECT_EQ(std::filesystem::path(debs[0]).filename().string().rfind("car_" CAR_DEBIAN_VERSION "_", 0), 0u) << debs[0];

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
   ASSERT_EQ(run({"dpkg-deb", "--field", debs[0], "Version"}, out), 0) << out;
   EXPECT_EQ(out, CAR_DEBIAN_VERSION "\n");
   ASSERT_EQ(run({"dpkg-deb", "--field", debs[0], "Section"}, out), 0) << out;
   EXPECT_EQ(out, "games\n");
   // A name and an address that is not a placeholder for this machine.
   ASSERT_EQ(run({"dpkg-deb", "--field", debs[0], "Maintainer"}, out), 0) << out;
   EXPECT_EQ(out.rfind("car developers <", 0), 0u) << out;
   EXPECT_EQ(out.find("@localhost"), std::string::npos) << out;
   // The packages holding the libraries on this release (liballegro4.4 on
   // Debian 12, liballegro4.4t64 on 13): "NAME:ARCH: PATH".
   std::vector<std::string> library_packages;
   for (const char* soname : {ALLEGRO_SONAME, VIDMODE_SONAME}) {
      ASSERT_EQ(run({"dpkg-query", "-S", std::string("*/") + soname}, out), 0) << out;
      library_packages.push_back(out.substr(0, out.find_first_of(":,")));
   }
   ASSERT_EQ(run({"dpkg-deb", "--field", debs[0], "Depends"}, out), 0) << out;
   const std::vector<std::string> names = depends_names(out);
   for (const std::string& package : library_packages)
      EXPECT_NE(std::find(names.begin(), names.end(), package), names.end()) << package << ": " << out;
   for (const std::string& n : names)
      EXPECT_FALSE(n.size() > 4 && n.compare(n.size() - 4, 4, "-dev") == 0) << out;

   // The package is for the machine its program is built for.
   ASSERT_EQ(run({"sh", "-c", "dpkg-deb --fsys-tarfile \"$1\" | tar -xO .\"$2\"", "sh", debs[0],
                  std::string(PACKAGE_PREFIX) + PROGRAM},
                 out),
             0);
   ASSERT_GT(out.size(), ELF_MACHINE_AT + 1);
   const unsigned machine = static_cast<unsigned char>(out[ELF_MACHINE_AT]) |
                            static_cast<unsigned char>(out[ELF_MACHINE_AT + 1]) << 8;
   const auto arch = std::find_if(std::begin(ELF_ARCHITECTURES), std::end(ELF_ARCHITECTURES),
                                  [&](const elf_architecture& a) { return a.machine == machine; });
   ASSERT_NE(arch, std::end(ELF_ARCHITECTURES)) << "an ELF program for machine " << machine;
   ASSERT_EQ(run({"dpkg-deb", "--field", debs[0], "Architecture"}, out), 0) << out;
   EXPECT_EQ(out, std::string(arch->debian) + "\n");

   // The package's desktop entry starts the launcher it holds.
   ASSERT_EQ(run({"sh", "-c", "dpkg-deb --fsys-tarfile \"$1\" | tar -xO .\"$2\"", "sh", debs[0],
                  std::string(PACKAGE_PREFIX) + DESKTOP_ENTRY},
                 out),
             0)
       << out;
   EXPECT_EQ(exec_program(desktop_value(out, "Exec")), std::string(PACKAGE_PREFIX) + LAUNCHER) << out;
}

TEST_F(Installed, LintianPedanticFindsNoErrorOrWarningInThePackage)
{
   std::string out;
   ASSERT_EQ(run({"sh", "-c", "command -v lintian"}, out), 0) << "lintian is not installed (./build.sh test installs it)";
   std::string deb;
   ASSERT_NO_FATAL_FAILURE(build_package(deb));
   ASSERT_EQ(run({CMAKE_COMMAND, "-E", "env", "LC_ALL=C.UTF-8", "lintian", "--pedantic", "--display-info", deb}, out),
             0)
       << out;
   EXPECT_EQ(lintian_tags(out, "E"), std::vector<std::string>{}) << out;
   EXPECT_EQ(lintian_tags(out, "W"), std::vector<std::string>{}) << out;
}

}  // namespace
