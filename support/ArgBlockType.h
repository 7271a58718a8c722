#ifndef CORVASH_SUPPORT_ARGBLOCKTYPE_H
#define CORVASH_SUPPORT_ARGBLOCKTYPE_H

#include "support/IntVal.h"
#include "support/MatlabAlloc.h"

// Description of one parameter of a parameter block: its name, value type
// (a CommandParser type code), default, allowed range and presence rule.
// It owns copies of the default and the range.
class ArgBlockType
{
public:
  // Presence rules: the parameter is required ...
  static constexpr int presReqUncond = 0;   // always
  static constexpr int presOptUncond = 1;   // never; the default stands in
  static constexpr int presReqIfDep = 2;    // when parameter depIndex is given
  static constexpr int presReqIfNotDep = 3; // when it is not

  // defVal points to a value object of type (see ArgBlock::genObj) and is
  // copied. range is null or an Interval<int> (typeInt, typeListInt),
  // Interval<double> (typeDouble, typeListDouble) or Interval<long>
  // (typeLong), and is copied; for typeString and typeBool it is ignored.
  // InvalidParameterException: "Invalid type", "pcheck" (presence),
  // "defVal" (null default), "range" (an interval of other elements).
  ArgBlockType(const MatlabString& name, int type, const void* defVal,
               const IntVal* range, int presence, int depIndex);
  ~ArgBlockType();

  // Copies would free the default and the range twice.
  ArgBlockType(const ArgBlockType&) = delete;
  ArgBlockType& operator=(const ArgBlockType&) = delete;

  // Whether value (an object of this type) lies in the range; a list when
  // all its elements do. True without a range.
  bool checkIntVal(const void* value) const;

  bool isConditional() const
  {
    return presence == presReqIfDep || presence == presReqIfNotDep;
  }

  MatlabString name;
  int type;
  void* defVal;
  IntVal* range;
  int presence;
  int depIndex;
};

#endif
