#ifndef CORVASH_SUPPORT_ARGBLOCK_H
#define CORVASH_SUPPORT_ARGBLOCK_H

#include "support/ArgBlockType.h"
#include "support/ArrayHandle.h"
#include "support/MatlabAlloc.h"

#include <functional>
#include <map>
#include <utility>

class CommandParser;
class StVector;
template <class T>
class BaseVector;

// A typed table of named parameters read from a control file. A concrete
// block describes its parameters (defineTable, then define for each place)
// and calls init, which reads parameter i from the key keyPrefix + name +
// keySuffix, takes what the file lacks from a fallback block, and enforces
// the presence rules and ranges. Getters then hand out the current values:
// what was given, else the description's default.
//
// Value objects, passed as untyped pointers, are by type code: typeInt an
// int, typeDouble a double, typeString a MatlabString, typeBool a bool,
// typeLong a long, typeListInt a BaseVector<int>, typeListDouble a
// StVector. The block owns the value objects of given parameters; the
// defaults belong to the descriptions.
class ArgBlock
{
public:
  typedef std::map<MatlabString, int, std::less<MatlabString>,
                   MatlabAlloc<std::pair<const MatlabString, int>>>
    NameIndex;

  ArgBlock() = default;
  virtual ~ArgBlock();

  // Copies would share the value objects and free them twice.
  ArgBlock(const ArgBlock&) = delete;
  ArgBlock& operator=(const ArgBlock&) = delete;

  // Reads every parameter: the unconditional ones in table order, then the
  // conditional ones, so that a rule sees the final state of the parameter
  // it depends on. Values of an earlier init are released first. fallback
  // (may be null) has the same table layout. A failure leaves the
  // parameters read so far in place and the others at their defaults, not
  // given.
  void init(const CommandParser& parser, const MatlabString& prefix,
            const MatlabString& suffix, const ArgBlock* fallback);

  // The current value; ArgBlockException for an unknown name or a
  // parameter of another type, OutOfRangeException before init.
  int getInt(const MatlabString& name) const;
  double getDouble(const MatlabString& name) const;
  const MatlabString& getString(const MatlabString& name) const;
  bool getBool(const MatlabString& name) const;
  long getLong(const MatlabString& name) const;
  const BaseVector<int>& getListInt(const MatlabString& name) const;
  const StVector& getListDouble(const MatlabString& name) const;

  // Position of the parameter; type -1 skips the type check.
  int findPar(const MatlabString& name, int type) const;
  // Replaces the value by a copy of *value (an object of the parameter's
  // type) and marks the parameter given. value may be the stored object
  // itself.
  void set(const MatlabString& name, const void* value);
  // Raises unless parameter i was given.
  void checkGiven(int i) const;
  // Whether every conditional rule depends on an unconditional parameter
  // of the table.
  bool presConsistent() const;

  // Called by set before it stores a value; a concrete block raises to
  // refuse it.
  virtual void checkNewValue(const void* value, int i) const;

  // Value objects of the type codes 0 .. 6 (null for another code): a fresh
  // one (scalars 0, strings and vectors empty), a copy, and the release.
  static void* genObj(int type);
  static void* copyObj(const void* value, int type);
  static void freeObj(void* value, int type);

protected:
  // A table of n empty places; releases the values of an earlier init.
  void defineTable(int n);
  // Describes place i (see ArgBlockType). InternalException when the
  // place or the name is taken.
  void define(int i, const MatlabString& name, int type, const void* defVal,
              const IntVal* range, int presence, int depIndex = -1);

  // Reads parameter i (the worker of init).
  void readValue(const CommandParser& parser, int i, const ArgBlock* fallback);

  NameIndex parIndex;
  ArrayPtrHandle<ArgBlockType> descr;
  ArrayHandle<void*> values;
  ArrayHandle<bool> given;
  MatlabString keyPrefix;
  MatlabString keySuffix;

private:
  MatlabString keyOf(const ArgBlockType& d) const;
  bool isRequired(const ArgBlockType& d) const;
  template <class T>
  const T& valueOf(const MatlabString& name, int type) const;
  // Frees the value objects of given parameters and empties the arrays.
  void releaseValues();
};

#endif
