#ifndef HYLA_FILE_SUPPORT_H
#define HYLA_FILE_SUPPORT_H

// Files and child programs for the tests that use a real JVM and javap.

#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>

namespace hyla_test {

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Runs a command line (made only of the test's own paths) and returns what it
// printed on standard output and standard error; status receives the exit status.
inline std::string run(const std::string &command, int *status) {
  std::string out;
  FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (p == NULL) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

}  // namespace hyla_test

#endif
