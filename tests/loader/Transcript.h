#ifndef CORVASH_TESTS_LOADER_TRANSCRIPT_H
#define CORVASH_TESTS_LOADER_TRANSCRIPT_H

// The lines a run of the call table prints: texts, and labelled numbers
// printed in full precision. Kept whole, so that runs can be set against
// each other (the spread of perturbed runs) before one is printed.

#include <cstdio>
#include <string>
#include <vector>

class Transcript
{
public:
  void text(const std::string& line);
  void numbers(const std::string& label, const std::vector<double>& values);
  // A line that says the host's side of a call went wrong (host memory
  // left behind, the x87 word): printed, and the run fails.
  void fault(const std::string& line);
  bool faulty() const { return hasFault; }

  void print(std::FILE* to) const;

  // The same lines, with the same texts, labels and counts of numbers.
  bool sameShape(const Transcript& other) const;
  // This one's numbers zeroed; each text is "-" (a text has no spread,
  // the numbers in it are not bounds).
  Transcript zeroed() const;
  // Adds |a - b| to each number (a and b of this one's shape).
  void addDeviation(const Transcript& a, const Transcript& b);

private:
  struct Line
  {
    std::string label;
    bool numeric;
    std::vector<double> values;
  };
  std::vector<Line> lines;
  bool hasFault = false;
};

#endif
