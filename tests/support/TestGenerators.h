#ifndef CORVASH_TESTS_SUPPORT_TESTGENERATORS_H
#define CORVASH_TESTS_SUPPORT_TESTGENERATORS_H

// Uniform sources for the tests of the random deviates and of everything
// that draws from them: a seeded Mersenne twister, so that statistical
// tests give the same verdict on every run, and a fixed sequence, so that
// tests can tell which uniform each draw consumed.

#include "rando/Generator.h"

#include <gsl/gsl_rng.h>

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

namespace testutil {

// gsl_rng_mt19937 on the open interval (0, 1); counts its draws. A draw
// beyond drawLimit throws std::length_error, so that a rejection loop that
// never accepts fails its test instead of hanging it.
class MtGenerator : public Generator
{
public:
  explicit MtGenerator(unsigned long seed)
    : rng(gsl_rng_alloc(gsl_rng_mt19937)), seed(seed)
  {
    gsl_rng_set(rng, seed);
  }
  ~MtGenerator() override { gsl_rng_free(rng); }
  MtGenerator(const MtGenerator&) = delete;
  MtGenerator& operator=(const MtGenerator&) = delete;

  void reset() override
  {
    gsl_rng_set(rng, seed);
    draws = 0;
  }
  double devUniform() override
  {
    if (draws >= drawLimit)
      throw std::length_error("MtGenerator: draw limit reached");
    ++draws;
    return gsl_rng_uniform_pos(rng);
  }

  std::size_t draws = 0;
  std::size_t drawLimit = std::numeric_limits<std::size_t>::max();

private:
  gsl_rng* rng;
  unsigned long seed;
};

// The given values in order; running past the end is a test failure
// (std::out_of_range), not a silent repeat.
class SequenceGenerator : public Generator
{
public:
  explicit SequenceGenerator(std::vector<double> values)
    : values(std::move(values))
  {
  }

  void reset() override { draws = 0; }
  double devUniform() override
  {
    if (draws >= values.size())
      throw std::out_of_range("SequenceGenerator: sequence exhausted");
    return values[draws++];
  }

  std::vector<double> values;
  // Values consumed so far.
  std::size_t draws = 0;
};

} // namespace testutil

#endif
