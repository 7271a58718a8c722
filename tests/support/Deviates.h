#ifndef CORVASH_TESTS_SUPPORT_DEVIATES_H
#define CORVASH_TESTS_SUPPORT_DEVIATES_H

// Deterministic deviates from integer arithmetic and exactly rounded double
// operations only, so that every platform (the 32-bit builds included) makes
// the same bits. Free of the library and of GoogleTest: the stand-in loader
// uses them too.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testutil {

// Uniform deviates on [-1, 1).
class Deviates
{
public:
  explicit Deviates(std::uint64_t seed) : state(seed) {}
  double next()
  {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0;
  }

private:
  std::uint64_t state;
};

// n deviates from seed.
inline std::vector<double> deviates(std::size_t n, std::uint64_t seed)
{
  Deviates g(seed);
  std::vector<double> v(n);
  for (double& x : v)
    x = g.next();
  return v;
}

} // namespace testutil

#endif
