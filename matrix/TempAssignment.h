#ifndef CORVASH_MATRIX_TEMPASSIGNMENT_H
#define CORVASH_MATRIX_TEMPASSIGNMENT_H

#include "matrix/TempMatMethods.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

// The forwarding shared by the assignment temporaries: every assignment
// goes to the target's assignVirtual and yields the target. Temp names its
// target `target`, the target's TempMatMethods part `methods()`, and where
// a temporary without target is refused (`siteNoTarget`).
template <class Temp, class Target, class Elem>
class TempAssignment
{
protected:
  TempAssignment() = default;

  // target := the container src
  Target& forward(const TempMatMethods* src) const
  {
    receiver().assignVirtual(src);
    return *self().target;
  }
  // target := what t stands for (none: the target refuses it)
  Target& forwardTemp(const Temp& t) const
  {
    return forward(t.target != nullptr
                     ? static_cast<const TempMatMethods*>(t.target)
                     : nullptr);
  }
  // Every element of target := x
  Target& forwardElement(const Elem& x) const
  {
    const TempMatMethods_AssignElement<Elem> carrier(x);
    receiver().assignVirtual(&carrier);
    return *self().target;
  }

private:
  const Temp& self() const { return static_cast<const Temp&>(*this); }

  // A temporary without target cannot be assigned to.
  TempMatMethods& receiver() const
  {
    if (self().target == nullptr || self().methods() == nullptr)
      CORVASH_THROW_AT(WrongStatusException, "", Temp::siteNoTarget);
    return *self().methods();
  }
};

#endif
