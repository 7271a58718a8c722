/*
 * Implements a parameter table whose values come from a parser, a fallback block or the
 * descriptions' defaults. The table is built first with defineTable and define; init then checks
 * that it is complete, points every value at its default and runs readValue for each place. Values
 * and given flags work as a pair: a true flag means the block owns the object and must free it, a
 * false one means the pointer is borrowed from the description. Getters and set find their place
 * through findPar. The type code picks the C++ class behind each untyped pointer.
 */
#include "support/ArgBlock.h"

#include "matrix/BaseVector.h"
#include "matrix/StVector.h"
#include "support/CommandParser.h"
#include "support/StandardException.h"

#include <iostream>

namespace {

// Owns a value object until it is handed on, so that every failure path
// releases it.
class ValueHolder
{
public:
  ValueHolder(void* p, int type) : p(p), type(type) {}
  ~ValueHolder() { reset(nullptr); }
  ValueHolder(const ValueHolder&) = delete;
  ValueHolder& operator=(const ValueHolder&) = delete;

  void* get() const { return p; }
  // Frees the held object before taking q, so q must not be the pointer already held. The null
  // test keeps freeObj from printing its warning for an empty holder.
  void reset(void* q)
  {
    if (p != nullptr)
      ArgBlock::freeObj(p, type);
    p = q;
  }
  // Gives up ownership without freeing; the destructor then finds null and does nothing.
  void* release()
  {
    void* q = p;
    p = nullptr;
    return q;
  }

private:
  void* p;
  int type;
};

// The parser writes a list of doubles into a BaseVector<double>; the block
// keeps it as the StVector it is.
void* parserTarget(void* obj, int type)
{
  // A void pointer carries no class, so it must first become the StVector it was created as. Only
  // then can the compiler apply whatever address shift the base class needs.
  if (type == CommandParser::typeListDouble)
    return static_cast<BaseVector<double>*>(static_cast<StVector*>(obj));
  return obj;
}

// Empty tag that carries a type into a generic lambda without building an object of that type.
template <class T>
struct ValueType
{
  typedef T type;
};

// f(ValueType<T>()) for the class T of the value objects of type; other
// codes give none.
template <class R, class F>
R withValueType(int type, R none, F f)
{
  // Sole mapping from type codes to classes in this file. genObj, copyObj and freeObj all go
  // through it, so an object is deleted as the class it was created with.
  switch (type) {
  case CommandParser::typeInt: return f(ValueType<int>());
  case CommandParser::typeDouble: return f(ValueType<double>());
  case CommandParser::typeString: return f(ValueType<MatlabString>());
  case CommandParser::typeBool: return f(ValueType<bool>());
  case CommandParser::typeLong: return f(ValueType<long>());
  case CommandParser::typeListInt: return f(ValueType<BaseVector<int>>());
  case CommandParser::typeListDouble: return f(ValueType<StVector>());
  default: return none;
  }
}

const char* const tableNotSetUp =
  "ArgBlock::init: Description table has not been setup!";

} // namespace

ArgBlock::~ArgBlock()
{
  releaseValues();
}

void ArgBlock::defineTable(int n)
{
  // Must precede the change of descr, because releasing a value looks up its type in the old
  // description.
  releaseValues();
  parIndex.clear();
  descr.changeRep(n);
  for (int i = 0; i < n; ++i)
    descr.rep[i] = nullptr;
}

void ArgBlock::define(int i, const MatlabString& name, int type,
                      const void* defVal, const IntVal* range, int presence,
                      int depIndex)
{
  // A reference into the table, so the assignment below fills the place itself; the checked index
  // raises for a place outside the table.
  ArgBlockType*& slot = descr[i];
  if (slot != nullptr || parIndex.count(name) != 0)
    throw InternalException("ArgBlock::define: Parameter defined twice");
  slot = new ArgBlockType(name, type, defVal, range, presence, depIndex);
  parIndex.emplace(name, i);
}

void ArgBlock::init(const CommandParser& parser, const MatlabString& prefix,
                    const MatlabString& suffix, const ArgBlock* fallback)
{
  keyPrefix = prefix;
  keySuffix = suffix;
  const int n = descr.size;
  if (n == 0)
    throw InternalException(tableNotSetUp);
  // Later steps dereference every description without a test, so a table with a hole is refused
  // here, before the values of an earlier init are released.
  for (int i = 0; i < n; ++i)
    if (descr.rep[i] == nullptr)
      throw InternalException(tableNotSetUp);

  // Start afresh: every parameter at its default, not given.
  releaseValues();
  values.changeRep(n);
  given.changeRep(n);
  // All places are filled before the first read, so an exception halfway still leaves arrays that
  // releaseValues can walk.
  for (int i = 0; i < n; ++i) {
    values.rep[i] = descr.rep[i]->defVal;
    given.rep[i] = false;
  }

  // If place 0 is required when place 3 is given, pass 0 reads place 3 and pass 1 then reads place
  // 0 with that flag settled.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < n; ++i)
      if (descr.rep[i]->isConditional() == (pass == 1))
        readValue(parser, i, fallback);
}

void ArgBlock::readValue(const CommandParser& parser, int i,
                         const ArgBlock* fallback)
{
  const ArgBlockType& d = *descr[i];
  const MatlabString key = keyOf(d);

  // From the file.
  ValueHolder obj(genObj(d.type), d.type);
  bool found = true;
  try {
    parser.getValue(key, d.type, parserTarget(obj.get(), d.type), nullptr);
  } catch (const KeyNotFoundException&) {
    // Only a missing key leads on to the fallback and the default; a value that is present but
    // malformed ends the read.
    found = false;
  } catch (const ParseException&) {
    throw ArgBlockException(
      ("Value for parameter '" + key + "' has invalid type").c_str());
  }

  // From the fallback block.
  if (!found && fallback != nullptr && fallback->given[i]) {
    // Places are matched by index, not by name, so the type is compared before the object is
    // copied as that type. A fallback parameter resting on its own default is not taken over.
    if (fallback->descr[i]->type != d.type)
      throw ArgBlockException("Cannot fill from 'block', has wrong type!");
    obj.reset(copyObj(fallback->values[i], d.type));
    found = true;
  }

  if (!found) {
    if (isRequired(d))
      throw ArgBlockException(
        ("Parameter '" + key + "' has to be given").c_str());
    // The unused parser object goes first. The default is then borrowed, and the false flag keeps
    // it from being freed here.
    obj.reset(nullptr);
    if (given[i])
      freeObj(values[i], d.type);
    values[i] = d.defVal;
    given[i] = false;
    return;
  }

  // Given: the value counts only once it passed every check.
  if (!d.checkIntVal(obj.get()))
    throw ArgBlockException(
      ("Value for parameter '" + key + "' violates range constraints")
        .c_str());
  // A previous object is owned only if the flag is set; otherwise the pointer is the description's
  // default and must survive.
  if (given[i])
    freeObj(values[i], d.type);
  values[i] = obj.release();
  given[i] = true;
}

bool ArgBlock::isRequired(const ArgBlockType& d) const
{
  switch (d.presence) {
  case ArgBlockType::presReqUncond: return true;
  // The checked index raises for a depIndex outside the table, such as the default -1.
  case ArgBlockType::presReqIfDep: return given[d.depIndex];
  case ArgBlockType::presReqIfNotDep: return !given[d.depIndex];
  default: return false;
  }
}

int ArgBlock::findPar(const MatlabString& name, int type) const
{
  NameIndex::const_iterator it = parIndex.find(name);
  if (it == parIndex.end())
    throw ArgBlockException(("Cannot find parameter '" + name + "'").c_str());
  if (type != -1 && descr[it->second]->type != type)
    throw ArgBlockException("Invalid return type");
  return it->second;
}

// The type check in findPar is what makes this cast valid. The reference points into the stored
// object, so it dangles once set or init replaces a given value.
template <class T>
const T& ArgBlock::valueOf(const MatlabString& name, int type) const
{
  return *static_cast<const T*>(values[findPar(name, type)]);
}

int ArgBlock::getInt(const MatlabString& name) const
{
  return valueOf<int>(name, CommandParser::typeInt);
}

double ArgBlock::getDouble(const MatlabString& name) const
{
  return valueOf<double>(name, CommandParser::typeDouble);
}

const MatlabString& ArgBlock::getString(const MatlabString& name) const
{
  return valueOf<MatlabString>(name, CommandParser::typeString);
}

bool ArgBlock::getBool(const MatlabString& name) const
{
  return valueOf<bool>(name, CommandParser::typeBool);
}

long ArgBlock::getLong(const MatlabString& name) const
{
  return valueOf<long>(name, CommandParser::typeLong);
}

const BaseVector<int>& ArgBlock::getListInt(const MatlabString& name) const
{
  return valueOf<BaseVector<int>>(name, CommandParser::typeListInt);
}

const StVector& ArgBlock::getListDouble(const MatlabString& name) const
{
  return valueOf<StVector>(name, CommandParser::typeListDouble);
}

void ArgBlock::set(const MatlabString& name, const void* value)
{
  const int i = findPar(name, -1);
  const ArgBlockType& d = *descr[i];
  if (value == nullptr)
    throw InvalidParameterException("value");
  if (!d.checkIntVal(value))
    throw ArgBlockException(
      ("Value invalid for parameter '" + keyOf(d) + "'").c_str());
  // Runs after the range check and before any change, so a refusal by a derived block leaves the
  // old value in place.
  checkNewValue(value, i);
  const bool wasGiven = given[i];
  void* const old = values[i];
  // The copy comes first: value may be the object it replaces.
  void* const copy = copyObj(value, d.type);
  if (wasGiven)
    freeObj(old, d.type);
  values.rep[i] = copy;
  given.rep[i] = true;
}

void ArgBlock::checkGiven(int i) const
{
  // The flags exist only once init has seen a complete table.
  if (!given[i])
    throw ArgBlockException(
      ("Parameter '" + keyOf(*descr.rep[i]) + "' missing").c_str());
}

bool ArgBlock::presConsistent() const
{
  for (int i = 0; i < descr.size; ++i) {
    const ArgBlockType* d = descr.rep[i];
    if (d == nullptr)
      return false;
    if (!d->isConditional())
      continue;
    // Rejects the default depIndex of -1 as well as places past the end.
    if (d->depIndex < 0 || d->depIndex >= descr.size)
      return false;
    const ArgBlockType* dep = descr.rep[d->depIndex];
    // Conditional parameters are read in table order, so one depending on another further down
    // would see a flag that is not yet settled.
    if (dep == nullptr || dep->isConditional())
      return false;
  }
  return true;
}

void ArgBlock::checkNewValue(const void*, int) const {}

MatlabString ArgBlock::keyOf(const ArgBlockType& d) const
{
  return keyPrefix + d.name + keySuffix;
}

void ArgBlock::releaseValues()
{
  // Defaults are skipped since their flag is false. Emptying both arrays afterwards makes a second
  // call harmless.
  for (int i = 0; i < given.size; ++i)
    if (given.rep[i])
      freeObj(values.rep[i], descr.rep[i]->type);
  values.deassoc();
  given.deassoc();
}

void* ArgBlock::genObj(int type)
{
  return withValueType<void*>(type, nullptr, [](auto tag) -> void* {
    return new typename decltype(tag)::type();
  });
}

void* ArgBlock::copyObj(const void* value, int type)
{
  if (value == nullptr)
    return nullptr;
  // The caller vouches that value really has the class of this code; nothing here can test it.
  return withValueType<void*>(type, nullptr, [value](auto tag) -> void* {
    typedef typename decltype(tag)::type T;
    return new T(*static_cast<const T*>(value));
  });
}

void ArgBlock::freeObj(void* value, int type)
{
  if (value == nullptr) {
    std::cout << "WARNING: ArgBlock::freeObj: Called with zero pointer."
              << std::endl;
    return;
  }
  withValueType(type, false, [value](auto tag) {
    delete static_cast<typename decltype(tag)::type*>(value);
    return true;
  });
}
