#ifndef CORVASH_RANDO_GENERATOR_H
#define CORVASH_RANDO_GENERATOR_H

// Abstract source of uniform random deviates. The library brings no
// implementation: the caller supplies one.
class Generator
{
public:
  virtual ~Generator() = default;
  // The next deviate on the unit interval.
  virtual double devUniform() = 0;
};

#endif
