#ifndef CORVASH_SUPPORT_COMMANDPARSER_H
#define CORVASH_SUPPORT_COMMANDPARSER_H

#include "support/IntVal.h"
#include "support/MatlabAlloc.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <utility>

// A control file read once into a table of key and value texts, handing out
// typed values on request.
//
// Lines: leading and trailing white space is ignored; blank lines and lines
// whose first non-blank character is "#" are skipped; otherwise the key is
// the text before the first "=" (trailing white space cut, never empty) and
// the value the text after it (leading white space cut, possibly empty).
// The first line for a key wins. A line holds at most 9999 characters.
//
// Values convert leniently (see MachDep.h and docs/CONTROLFILES.md): "12abc"
// reads 12 as an int, a word or an empty value reads 0, and a flag is true
// for any non-zero integer. Only a number out of the type's range fails.
class CommandParser
{
public:
  // Line buffer size including the terminator.
  static constexpr int maxLineLength = 10000;
  // Most tokens of a list value.
  static constexpr int maxListEntries = 100;

  // Value-type codes, and what getValue's out points to for each.
  static constexpr int typeInt = 0;        // int
  static constexpr int typeDouble = 1;     // double
  static constexpr int typeString = 2;     // MatlabString
  static constexpr int typeBool = 3;       // bool, from an integer
  static constexpr int typeLong = 4;       // long
  static constexpr int typeListInt = 5;    // BaseVector<int>
  static constexpr int typeListDouble = 6; // BaseVector<double>
  static constexpr int typeLast = 6;

  typedef std::map<MatlabString, MatlabString, std::less<MatlabString>,
                   MatlabAlloc<std::pair<const MatlabString, MatlabString>>>
    Table;

  // Reads the file name; prints "Parsing control file..." and "Found %d
  // entries." (duplicates counted) to the command window.
  // FileUtilsException when the file cannot be opened or read (a
  // directory, a read error further on); ParseException for
  // a line without "=", with an empty key or longer than 9999 characters.
  explicit CommandParser(const MatlabString& name);

  // Stores the value of key, converted by type, into *out. range is null
  // (no check) or an Interval<int> (typeInt, typeListInt), Interval<double>
  // (typeDouble, typeListDouble) or Interval<long> (typeLong); it is ignored
  // for typeString and typeBool. A scalar out of range leaves *out as it
  // was; a list is sized to its token count and filled in order up to and
  // including an element out of range, the rest 0.
  // KeyNotFoundException: invalid type code, absent key. ParseException:
  // a number out of its type's range. OutOfRangeException: a value outside
  // range, more than maxListEntries tokens ("ArrayHandle: pos", *out
  // untouched). InvalidParameterException "range": range is not an interval
  // of the type's elements.
  void getValue(const MatlabString& key, int type, void* out,
                const IntVal* range) const;

  const Table& entries() const { return table; }

private:
  // Fills the table; returns the entry count, duplicates included.
  long long readLines(std::istream& is);

  Table table;
};

#endif
