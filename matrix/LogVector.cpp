#include "matrix/LogVector.h"

#include "matrix/StVector.h"
#include "support/Range.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <climits>

LogVector::LogVector() : count(0), maxSize(noBound), logFlag(false) {}

LogVector::LogVector(int maxSize, bool logFlag)
  : count(0), maxSize(maxSize), logFlag(logFlag)
{
  checkMaxSize(maxSize);
}

// A member-wise copy would share the block: two logs writing one buffer.
LogVector::LogVector(const LogVector& other)
  : count(other.count), buff(other.buff.size), maxSize(other.maxSize),
    logFlag(other.logFlag)
{
  std::copy_n(other.buff.rep, count, buff.rep);
}

LogVector::~LogVector() {}

LogVector& LogVector::operator=(const LogVector& other)
{
  if (&other == this)
    return *this;
  take(other.buff.rep, other.count);
  maxSize = other.maxSize;
  logFlag = other.logFlag;
  return *this;
}

LogVector& LogVector::operator=(const StVector& v)
{
  // Contiguous elements of any layout; a stale view fails here, before the
  // log changes.
  const ArrayHandle<double> flat = v.getFlatBuff();
  take(flat.rep, v.n);
  return *this;
}

std::ofstream& LogVector::save(std::ofstream& os) const
{
  StVector view;
  if (count > 0)
    view.reassign(buff, Range(0, count - 1, 1));
  view.save(os, false);
  return os;
}

std::ifstream& LogVector::load(std::ifstream& is)
{
  // The record is read in full before the log changes.
  StVector rec;
  rec.load(is, false);
  const int n = rec.n;
  const int keep = (maxSize == noBound || maxSize >= n) ? n : maxSize;
  const ArrayHandle<double> flat = rec.getFlatBuff();
  take(flat.rep + (n - keep), keep);
  return is;
}

double LogVector::operator[](int i) const
{
  if (i < 0 || i >= count)
    throw OutOfRangeException("", CORVASH_HERE(SrcName::LogVector));
  return buff.rep[i];
}

void LogVector::setMaxSize(int m)
{
  checkMaxSize(m);
  maxSize = m;
}

void LogVector::grow(int n)
{
  if (buff.size >= n)
    return;
  // Doubling in 64 bits: 2 * capacity overflows an int beyond 2^30.
  const long long doubled = 2LL * buff.size;
  buff.changeRep(static_cast<int>(
    std::min<long long>(INT_MAX, std::max<long long>(doubled, n))));
}

void LogVector::take(const double* src, int n)
{
  grow(n);
  std::copy_n(src, n, buff.rep);
  count = n;
}

// A load would otherwise keep a negative number of values.
void LogVector::checkMaxSize(int m)
{
  if (m < noBound)
    throw InvalidParameterException("maxSize",
                                    CORVASH_HERE(SrcName::LogVector));
}
