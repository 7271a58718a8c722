#ifndef CORVASH_RANDO_RANDOM_H
#define CORVASH_RANDO_RANDOM_H

#include "rando/Generator.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <cmath>
#include <limits>

template <class T>
class BaseVector;
class StVector;
class StMatrix;

// Deviates of non-uniform distributions, made from the uniform deviates of
// a caller's Generator. Every function takes the generator explicitly and
// draws from it in the order its comment gives; a null generator raises
// NoGeneratorException (no message, no source) when it is first needed.
//
// Some functions keep a cache in function-local statics (the partner of a
// polar normal pair, the set-ups of the Beta and t methods): they serve one
// thread at a time. The normal cache does not remember the generator: the
// partner of a pair goes to the next caller, whatever generator it passes.
class Random
{
public:
  // The default generator: null, and nothing in the library sets it.
  static Generator* defGen;

  // Standard normal, polar method; the second deviate of each pair is
  // cached and returned, without a draw, by the next call.
  static double devNormal(Generator* gen);
  // Standard normal, ratio of uniforms with two squeezes (Kinderman and
  // Monahan); no cache.
  static double devNormalRatUnif(Generator* gen);
  // Gamma(a, 1), 0 < a < inf: Best's rejection method for a >= 1, a method
  // mixing the power and exponential envelopes for a < 1.
  static double devGamma(double a, Generator* gen);
  // Beta(a, b), 0 < a, b < inf: Joehnk's method for a + b <= 1.5 and
  // max(a, b) < 1, else Cheng's method BA (set-up cached per (a, b)).
  static double devBeta(double a, double b, Generator* gen);
  // Student t with nu > 0 degrees of freedom: normal over root chi-square
  // for nu < 1, else ratio of uniforms (set-up cached per nu); nu = +inf
  // is the standard normal, drawn by devNormalRatUnif.
  static double devT(double nu, Generator* gen);

  // iv := a uniformly random permutation of 0..n-1 (useGiven: of iv's own
  // n entries), by Fisher-Yates from the back; n - 1 draws.
  static void randomPerm(int n, BaseVector<int>& iv, Generator* gen,
                         bool useGiven);
  // A uniformly random ordered k-subset of 0..n-1 by a partial shuffle
  // from the front; k draws. Without useGiven, iv := the k entries; with
  // it, iv (of n entries) is shuffled in place and its first k entries are
  // the subset.
  static void randomSet(int n, int k, BaseVector<int>& iv, Generator* gen,
                        bool useGiven);

  // v_i := independent standard normals (ratio of uniforms), i = 0, 1, ...
  static void devMultiNormal(BaseVector<double>& v, Generator* gen);
  // v_i := mu_i + a standard normal, i = 0, 1, ...
  static void devMultiNormal(BaseVector<double>& v,
                             const BaseVector<double>& mu, Generator* gen);
  // v := mu + L z, z standard normal: a draw from N(mu, L L'). Only L's
  // lower triangle is read, whatever its pattern, which it keeps.
  static void devMultiNormal(StVector& v, const StVector& mu,
                             const StMatrix& L, Generator* gen);
  // A draw from N(P^-1 b, P^-1) for the precision P = L L': v := L^-T (L^-1
  // b + z). Only L's lower triangle is read; L keeps its pattern.
  static void devMultiNormalInv(StVector& v, const StVector& b,
                                const StMatrix& L, Generator* gen);
  // x := a Dirichlet(alpha) deviate, from Gamma(alpha_i) deviates drawn in
  // order and normalised; a single alpha gives (1) without a draw. Where
  // every deviate is too small for a sum of values (small alphas), they
  // are normalised in logs.
  static void devDirichlet(const BaseVector<double>& alpha,
                           BaseVector<double>& x, Generator* gen);

  // A uniform index in 0..hi from one draw (a uniform of exactly 1 still
  // gives hi).
  static int devIndex(int hi, Generator* gen)
  {
    // hi < 0 is an empty range of hi + 1 < 1 indices, tested without
    // forming hi + 1.
    if (hi < 0)
      CORVASH_THROW_AT(InvalidParameterException, "Invalid range",
                       siteIndexRange);
    requireGenerator(gen);
    const double r = std::floor(gen->devUniform() * (hi + 1.0));
    return static_cast<int>(std::min(static_cast<double>(hi), r));
  }

  // Inverse Gaussian with mean 0 < mu < inf and shape 4 (transformation with
  // multiple roots, Michael, Schucany and Haas): one Gamma(1/2) deviate,
  // then one uniform picks the root mu/l or mu*l.
  static double devInvGauss(double mu, Generator* gen)
  {
    if (!positiveFinite(mu))
      CORVASH_THROW_AT(InvalidParameterException, nullptr, siteInvGaussMean);
    const double g = devGamma(0.5, gen);
    const double z = g * (mu * 0.5);
    const double u = gen->devUniform();
    // Beyond sqrt(DBL_MAX) (4 + z) z overflows. There l = z + 1 + 2/z to
    // double precision, so the smaller root mu/l is 2/g, taken with
    // probability l/(l + 1) = 1 (the law's limit, the Levy law of scale 4).
    if (z > 1e154)
      return 2.0 / g;
    const double l = (std::sqrt((4.0 + z) * z) + z) * 0.5 + 1.0;
    return u < 1.0 / (1.0 + 1.0 / l) ? mu / l : mu * l;
  }

private:
  // Callers rely on the lines of these failures.
  static constexpr ThrowSite siteIndexRange{SrcName::Random, 447};
  static constexpr ThrowSite siteInvGaussMean{SrcName::Random, 484};

  static void requireGenerator(const Generator* gen)
  {
    if (gen == nullptr)
      throw NoGeneratorException();
  }

  // The parameter check of the deviates: NaN, +inf and values <= 0 fail it
  // (an infinite shape or mean leaves no finite law to draw from).
  static bool positiveFinite(double x)
  {
    return x > 0.0 && x <= std::numeric_limits<double>::max();
  }
};

#endif
