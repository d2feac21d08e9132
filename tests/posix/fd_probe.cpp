// Writes the numbers of its open descriptors, one line, to the file its argument names. It asks
// each number in turn, so it needs no /proc, and goes up to its hard limit, which may lie far
// above the soft one.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
  const int last = static_cast<int>(std::min<rlim_t>(limit.rlim_max, rlim_t{1} << 20)) - 1;
  std::string open;
  for (int fd = 0; fd <= last; ++fd)
    if (fcntl(fd, F_GETFD) != -1) open += (open.empty() ? "" : " ") + std::to_string(fd);
  // Written to a new name, then renamed, so that a reader never sees half of it.
  const std::string part = std::string(argv[1]) + ".part";
  FILE* out = std::fopen(part.c_str(), "w");
  if (!out) return 2;
  std::fprintf(out, "%s\n", open.c_str());
  if (std::fclose(out) != 0) return 2;
  return std::rename(part.c_str(), argv[1]) == 0 ? 0 : 2;
}
