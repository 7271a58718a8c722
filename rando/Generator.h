#ifndef CORVASH_RANDO_GENERATOR_H
#define CORVASH_RANDO_GENERATOR_H

// Abstract source of uniform random deviates. The library brings no
// implementation: the caller supplies one.
//
// The deviates of Random take logarithms of uniforms, so an implementation
// should deliver values in the open interval (0, 1); the index draws also
// cope with an exact 1.
class Generator
{
public:
  // Starts the sequence afresh where the implementation can (re-seeding,
  // say). The library never calls it; by default nothing happens.
  virtual void reset() {}
  virtual ~Generator() = default;
  // The next deviate on the unit interval.
  virtual double devUniform() = 0;
};

#endif
