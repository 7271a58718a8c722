#ifndef CORVASH_MATRIX_MATDEFMEMBERS_H
#define CORVASH_MATRIX_MATDEFMEMBERS_H

#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <climits>
#include <type_traits>

// Sets v to the zero of its type: the default fill value of new elements.
template <class T>
inline void MatDefMembers_setDefFill(T& v)
{
  static_assert(std::is_arithmetic<T>::value,
                "default fill value needs an arithmetic element type");
  v = static_cast<T>(0);
}

// Defaults of a container: the fill value of new elements, the growth
// policy of its storage and the element-validity hook.
template <class T>
class MatDefMembers
{
public:
  static constexpr int defBuffIncr = 10;

  // Restores fill value (the type's zero), increment and doubling.
  virtual void setDefValues()
  {
    MatDefMembers_setDefFill(defFill);
    buffIncr = defBuffIncr;
    growDouble = true;
  }

  virtual bool isValidElement(const T& v) const = 0;

  void setDefFillValue(const T& v)
  {
    if (!isValidElement(v))
      CORVASH_THROW_AT(InvalidParameterException, "Invalid element",
                       siteInvalidFill);
    defFill = v;
  }

  // Capacity to allocate when req elements are needed and cur are held.
  // Saturates at INT_MAX instead of overflowing.
  int getNewBuffSize(int req, int cur) const
  {
    if (req <= cur)
      return cur;
    if (growDouble) {
      int twice = cur > INT_MAX / 2 ? INT_MAX : 2 * cur;
      return twice > req ? twice : req;
    }
    return req > INT_MAX - buffIncr ? INT_MAX : req + buffIncr;
  }

  T defFill;
  int buffIncr;
  bool growDouble;

protected:
  MatDefMembers() : buffIncr(defBuffIncr), growDouble(true)
  {
    MatDefMembers_setDefFill(defFill);
  }
  MatDefMembers(const MatDefMembers&) = default;
  MatDefMembers& operator=(const MatDefMembers&) = default;
  // Containers are never deleted through this part.
  ~MatDefMembers() = default;

private:
  // Callers rely on the line of this failure.
  static constexpr ThrowSite siteInvalidFill{SrcName::MatDefMembers, 147};
};

#endif
