// Replays files through the fuzz target without libFuzzer: each argument is a
// file, or a folder whose files are all fed in turn, so the committed corpus
// runs as a test under any compiler's sanitizers. A broken property aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay_file(const std::filesystem::path& path)
{
   std::ifstream in(path, std::ios::binary);
   if (!in) {
      std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return false;
   }
   const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
   LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
   return true;
}

}  // namespace

int main(int argc, char** argv)
{
   if (argc < 2) {
      std::fprintf(stderr, "usage: %s FILE|FOLDER...\n", argv[0]);
      return 2;
   }
   int files = 0;
   for (int i = 1; i < argc; ++i) {
      std::error_code error;
      if (std::filesystem::is_directory(argv[i], error)) {
         for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
            if (entry.is_regular_file()) {
               if (!replay_file(entry.path()))
                  return 1;
               ++files;
            }
      } else {
         if (!replay_file(argv[i]))
            return 1;
         ++files;
      }
   }
   if (files == 0) {
      std::fprintf(stderr, "replay: no files\n");
      return 1;
   }
   std::printf("replay: %d files, no fault\n", files);
   return 0;
}
