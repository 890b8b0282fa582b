// block_check: prints the index of every 64 KiB block of PARTITION that equals the same block of none of the
// FORM files (a torn block: neither the old nor the new content), and its count on standard error.
//
//   block_check PARTITION FORM...
//
// Exit status: 0 every block whole, 1 torn blocks, 2 usage or an unreadable or short file.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  constexpr size_t kBlock = 65536;
  if (argc < 3) {
    std::fprintf(stderr, "usage: block_check PARTITION FORM...\n");
    return 2;
  }
  std::vector<std::vector<char>> files;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "block_check: cannot read %s\n", argv[i]);
      return 2;
    }
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (files.back().size() < files.front().size()) {
      std::fprintf(stderr, "block_check: %s is shorter than the partition\n", argv[i]);
      return 2;
    }
  }
  const std::vector<char>& part = files.front();
  size_t torn = 0;
  for (size_t off = 0; off < part.size(); off += kBlock) {
    const size_t n = std::min(kBlock, part.size() - off);
    bool whole = false;
    for (size_t f = 1; f < files.size() && !whole; ++f)
      whole = std::memcmp(part.data() + off, files[f].data() + off, n) == 0;
    if (!whole) {
      std::printf("%zu\n", off / kBlock);
      ++torn;
    }
  }
  std::fprintf(stderr, "block_check: %zu torn blocks\n", torn);
  return torn == 0 ? 0 : 1;
}
