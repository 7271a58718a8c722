#ifndef CORVASH_QUAD_DEBUGLAPLACELIKEHOOD_H
#define CORVASH_QUAD_DEBUGLAPLACELIKEHOOD_H

#include "matrix/StVector.h"
#include "quad/SingleLikehoodFactor.h"

// Quadratic test likelihood f_i(x) = exp(-exp(lambda_i) x^2), whose
// Gaussian expectations are known in closed form: a reference for code
// that works on any SingleLikehoodFactor.
class DebugLaplaceLikehood : public SingleLikehoodFactor
{
public:
  // numSites >= 1 sites; logCoeffs holds one lambda_i per site, or a single
  // one shared by all sites. Else InvalidParameterException. The
  // coefficients are copied.
  DebugLaplaceLikehood(int numSites, const StVector& logCoeffs);

  int size() const override;
  // log E[exp(-frac exp(lambda_i) x^2)] under x ~ N(mean, var).
  double compLogPart(int i, double mean, double var, double* d1, double* d2,
                     double frac) const override;
  bool suppFracSites() const override;
  int checkDataset(const DataIndex& index) const override;

private:
  int numSites;
  StVector logCoeffs;
};

#endif
