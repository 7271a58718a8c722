#ifndef CORVASH_ENGINE_EPSITEMANAGER_H
#define CORVASH_ENGINE_EPSITEMANAGER_H

// Root of the site managers: the sites of an EP approximation and the
// moment computations of their potentials, as the engine sees them.
class EPSiteManager
{
public:
  virtual ~EPSiteManager() {}

  // Number of sites.
  virtual int size() const = 0;
};

#endif
