/*
 * Builds and checks the description of a single parameter. The constructor validates its arguments
 * and copies the range and the default by type code. Because the interval's element type is
 * verified at that point, checkIntVal can later cast the stored range without testing it again.
 */
#include "support/ArgBlockType.h"

#include "matrix/BaseVector.h"
#include "matrix/StVector.h"
#include "support/ArgBlock.h"
#include "support/CommandParser.h"
#include "support/Interval.h"
#include "support/StandardException.h"

#include <memory>

namespace {

template <class T>
const Interval<T>& intervalOf(const IntVal* range)
{
  // The dynamic cast compares the element type: an Interval<double> handed to a typeInt parameter
  // gives null and is refused.
  const Interval<T>* iv = dynamic_cast<const Interval<T>*>(range);
  if (iv == nullptr)
    throw InvalidParameterException("range");
  return *iv;
}

// The copy of range that a parameter of the given type keeps; null when it
// keeps none.
IntVal* copyRange(const IntVal* range, int type)
{
  if (range == nullptr)
    return nullptr;
  switch (type) {
  case CommandParser::typeInt:
  case CommandParser::typeListInt:
    return new Interval<int>(intervalOf<int>(range));
  case CommandParser::typeDouble:
  case CommandParser::typeListDouble:
    return new Interval<double>(intervalOf<double>(range));
  case CommandParser::typeLong:
    return new Interval<long>(intervalOf<long>(range));
  // Strings and booleans keep no range, so checkIntVal accepts every value of theirs.
  default: return nullptr;
  }
}

// The static cast relies on copyRange having stored an Interval of this same T; a check result of
// 0 counts as inside.
template <class T>
bool inside(const IntVal* range, const void* value)
{
  return static_cast<const Interval<T>*>(range)->check(
           *static_cast<const T*>(value)) == 0;
}

template <class T, class V>
bool allInside(const IntVal* range, const void* value)
{
  return static_cast<const V*>(value)->checkBounds(
    *static_cast<const Interval<T>*>(range), nullptr, nullptr);
}

} // namespace

ArgBlockType::ArgBlockType(const MatlabString& name, int type,
                           const void* defVal, const IntVal* range,
                           int presence, int depIndex)
  : name(name), type(type), defVal(nullptr), range(nullptr),
    presence(presence), depIndex(depIndex)
{
  // All arguments are tested before anything is allocated. depIndex is only stored, since its
  // validity depends on the whole table; ArgBlock::presConsistent examines it.
  if (type < 0 || type > CommandParser::typeLast)
    throw InvalidParameterException("Invalid type");
  if (presence < presReqUncond || presence > presReqIfNotDep)
    throw InvalidParameterException("pcheck");
  if (defVal == nullptr)
    throw InvalidParameterException("defVal");
  // Held until the default is copied too: a failing construction runs no
  // destructor.
  std::unique_ptr<IntVal> rangeCopy(copyRange(range, type));
  this->defVal = ArgBlock::copyObj(defVal, type);
  this->range = rangeCopy.release();
}

ArgBlockType::~ArgBlockType()
{
  // The constructor refuses a null default, so this does not normally meet the null warning of
  // freeObj.
  ArgBlock::freeObj(defVal, type);
  delete range;
}

bool ArgBlockType::checkIntVal(const void* value) const
{
  if (range == nullptr)
    return true;
  // The cases must pair each code with the same element type as copyRange does, or the casts would
  // read the interval as the wrong class.
  switch (type) {
  case CommandParser::typeInt: return inside<int>(range, value);
  case CommandParser::typeDouble: return inside<double>(range, value);
  case CommandParser::typeLong: return inside<long>(range, value);
  case CommandParser::typeListInt:
    return allInside<int, BaseVector<int>>(range, value);
  case CommandParser::typeListDouble:
    return allInside<double, StVector>(range, value);
  default: return true;
  }
}
