#ifndef CORVASH_QUAD_SINGLELIKEHOODFACTOR_H
#define CORVASH_QUAD_SINGLELIKEHOODFACTOR_H

#include <iosfwd>

class StVector;
// Selects the part of a data set a likelihood is evaluated on.
class DataIndex;

// A likelihood that factorises over sites, each factor depending on one
// linear function of the coefficients. Quadrature and EP code see a site
// only through the Gaussian expectations below. The optional services
// (expected log, hyper-parameters, printing) default to refusing.
class SingleLikehoodFactor
{
public:
  virtual ~SingleLikehoodFactor() {}

  // Number of sites.
  virtual int size() const = 0;

  // log E[f_i(x)^frac] under x ~ N(mean, var). If d1 is given, it receives
  // the derivative with respect to the mean and d2 (then required) minus
  // the second derivative.
  virtual double compLogPart(int i, double mean, double var, double* d1,
                             double* d2, double frac) const = 0;

  // Whether compLogPart honours frac.
  virtual bool suppFracSites() const;

  // E[log f_i(x)] under x ~ N(mean, var), with derivatives as compLogPart.
  virtual double compExpectLog(int i, double mean, double var, double* d1,
                               double* d2) const;

  // Status of the check that the likelihood fits the data set (0: fits).
  virtual int checkDataset(const DataIndex& index) const = 0;

  virtual int getNumHyperpars() const;
  // Writes the hyper-parameters into hpars.
  virtual void getHyperpars(StVector& hpars) const;
  virtual void setHyperpars(const StVector& hpars);
  // Derivative of E[log f_i(x)] with respect to hyper-parameter k.
  virtual double compExpDeriv(int i, int k, double mean, double var) const;

  virtual bool canPrint() const;
  virtual void print(std::ostream& os) const;
};

#endif
